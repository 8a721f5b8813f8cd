// SPDX-License-Identifier: MIT
// torva-inspect: reading its input files and writing its output, with a bound and the system's
// reason for every failure.
//
// A name of "-" stands for standard input (reading) or standard output (writing). Any other name
// is opened as it stands. Reading never blocks in open() (a FIFO without a writer reads as
// empty), refuses a directory, and stops at `limit` bytes, so that /dev/zero or an endless pipe
// ends in a reported failure rather than in exhausted memory.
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

// Writes `bytes` to `path` (created or truncated), or to standard output for "-". False with
// `error` set to the system's reason on any failure, closing included.
bool WriteOutput(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_FILES_H
