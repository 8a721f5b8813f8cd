// SPDX-License-Identifier: MIT
// torva-inspect: reading its input files and writing its output, with a bound and the system's
// reason for every failure.
//
// A name of "-" stands for standard input (reading) or standard output (writing). Any other name
// is opened as it stands. Reading is the library's bounded read (platform::ReadFileContents): it
// opens a FIFO as any reader does (waiting for its writer, then reading to its end), refuses a
// directory, and stops at `limit` bytes, so that /dev/zero or an endless pipe ends in a reported
// failure rather than in exhausted memory. A regular file is read into a buffer of its own size;
// an input without a size into one that grows in bounded steps up to `limit`.
// Writing a regular file replaces it whole, through the library's atomic replacement
// (platform::ReplaceFileContents), so that a full disk or a crash leaves the old file as it was.
//
//   std::string bytes, error;
//   if (!ReadInput("shapes.dat", kInputLimit, bytes, error)) Fail("cannot read shapes.dat: " +
//   error);
#ifndef TORVA_TOOLS_STREAMTOOL_FILES_H
#define TORVA_TOOLS_STREAMTOOL_FILES_H

#include <cstdint>
#include <string>

namespace torva::streamtool {

// The most the tool reads of any one input: 4 GiB.
constexpr std::uint64_t kInputLimit = std::uint64_t{4} << 30;

// Reads all of `path` (at most `limit` bytes) into `bytes`. False with `error` set to the
// system's reason (strerror) when the file cannot be opened or read, is a directory, or holds
// more than `limit` bytes (then the reason is that of EFBIG).
bool ReadInput(const std::string& path, std::uint64_t limit, std::string& bytes,
               std::string& error);

// Writes `bytes` to `path`, or to standard output for "-". A new or regular file is replaced
// atomically by the library's rule (a link to a file is followed and stays; a dangling link or a
// read-only file is refused; the permissions of the file replaced are kept); a FIFO or a device
// is written as it stands. False with `error`
// set to the system's reason on any failure, syncing and closing included; a file that is
// replaced is then unchanged.
bool WriteOutput(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_FILES_H
