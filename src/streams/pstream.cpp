// SPDX-License-Identifier: MIT
// The stream core: state, the primitive encodings, the version header and positioning.
#include <torva/fpstream.h>
#include <torva/internal/forms.h>
#include <torva/internal/text_zero.h>
#include <torva/pstream.h>
#include <torva/pstream_std.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "lookup.h"
#include "platform/posix.h"
#include "staging.h"
#include "stream_internals.h"

namespace torva {

namespace {

using wire::kCurrentVersion;
using wire::kHeaderMark;
using wire::kNullLength;
// Up to wire::kReadStep characters are read straight into their final array. Longer runs grow
// a staging area by the growth rule of a bounded read, so that a damaged length costs at most
// about twice the bytes the input really holds.
using wire::kReadStep;

constexpr int kEof = std::char_traits<char>::eof();

// writeString puts strings up to this long in one piece with their length.
constexpr std::size_t kStagedString = 60;
// writeString puts strings up to this long straight into the put area when it has room.
constexpr std::size_t kInPlaceString = detail::kInPlaceLimit - 4;

// A text whose word32 length and characters are all in the get area, none of them zero: assigned
// to `s` in one step and taken from the get area. False, with nothing taken, for any other.
bool TakeWholeText(std::streambuf& sb, std::string& s) {
  const auto room = static_cast<std::size_t>(detail::BufferAreas::GetRoom(sb));
  if (room < 4) return false;
  const auto* at = reinterpret_cast<const unsigned char*>(detail::BufferAreas::GetNext(sb));
  const std::size_t n = wire::Word32At(at);
  const char* chars = reinterpret_cast<const char*>(at + 4);
  if (n > room - 4 || n > detail::kInPlaceLimit || detail::HasZeroAmong(chars, n)) {
    return false;
  }
  // Into a string with room, clear and append take 44 instructions where assign takes 72 (it
  // checks for overlap and may allocate): the loop of bench/pstream_std's string reads.
  if (n <= s.capacity()) {
    s.clear();
    s.append(chars, n);
  } else {
    s.assign(chars, n);
  }
  detail::BufferAreas::GetAdvance(sb, static_cast<int>(4 + n));
  return true;
}

// The lookup of the last stream of its direction that this thread destroyed, emptied, for the
// next one. Programs read and write one stream after another; taking over the storage the last
// one grew saves allocating a lookup and every step by which its object table would grow again,
// and the allocations those large steps set off in the C library (merging the small blocks a
// program has just freed, which makes the allocations of the objects that follow slower). A
// thread keeps one of each, storage included, until it ends.
template <class Lookup>
struct SpareLookup {
  Lookup* spare = nullptr;
  ~SpareLookup();
};
// Set once the thread's spares are gone, so that a stream destroyed later in the thread's end
// (by another thread-local object's destructor) deletes its lookup. Trivially destructible, so
// readable to the very end.
thread_local bool t_sparesGone = false;
template <class Lookup>
thread_local SpareLookup<Lookup> t_spare;

template <class Lookup>
SpareLookup<Lookup>::~SpareLookup() {
  t_sparesGone = true;
  delete spare;
  spare = nullptr;
}

template <class Lookup>
std::unique_ptr<Lookup> TakeLookup() {
  if (!t_sparesGone && t_spare<Lookup>.spare != nullptr) {
    return std::unique_ptr<Lookup>(std::exchange(t_spare<Lookup>.spare, nullptr));
  }
  return std::make_unique<Lookup>();
}

// Empties `lookup` (as destroying it would: shares of objects dropped, strays deleted) and
// keeps it as the thread's spare, or deletes it when there is one already.
template <class Lookup>
void KeepLookup(std::unique_ptr<Lookup> lookup) {
  if (lookup == nullptr || t_sparesGone) return;
  lookup->Reset();
  if (t_spare<Lookup>.spare == nullptr) t_spare<Lookup>.spare = lookup.release();
}

}  // namespace

// ---- pstream ---------------------------------------------------------------------------------

TStreamableTypes* pstream::types = nullptr;

pstream::pstream() = default;
pstream::pstream(std::streambuf* sb) { init(sb); }
pstream::~pstream() = default;

void pstream::init(std::streambuf* sb) {
  buffer = sb;
  state = sb != nullptr ? 0 : badbit;  // no buffer: inert from the start
}

void pstream::setstate(int bit) { state = static_cast<std::uint8_t>(bit | (state & hardfail)); }

// ---- opstream --------------------------------------------------------------------------------

opstream::opstream() : lookup_(TakeLookup<detail::OutputLookup>()) {
  if (buffer != nullptr) writeVersion();
}

opstream::opstream(std::streambuf* sb) : pstream(sb), lookup_(TakeLookup<detail::OutputLookup>()) {
  init(sb);  // a class deriving from opstream constructs the virtual base itself
  writeVersion();
}

opstream::~opstream() { KeepLookup(std::move(lookup_)); }

std::streamoff opstream::tellp() {
  if (state != 0) return -1;
  const std::streamoff pos = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::out);
  if (pos == -1) setstate(failbit);
  return pos == -1 ? -1 : pos;
}

opstream& opstream::seekp(std::streamoff pos) { return seekp(pos, std::ios_base::beg); }

opstream& opstream::seekp(std::streamoff off, seek_dir dir) {
  if (state != 0) return *this;
  // A seek that fails changes nothing, the objects written included.
  if (buffer->pubseekoff(off, dir, std::ios_base::out) == -1) {
    setstate(failbit);
    return *this;
  }
  lookup_->ForgetObjects();
  return *this;
}

opstream& opstream::flush() {
  if (buffer != nullptr && buffer->pubsync() == -1) setstate(badbit);
  return *this;
}

// The same bytes as writeBytes; the data pass through a temporary of their own, for callers whose
// data may change under the buffer while it holds them.
void opstream::fwriteBytes(const void* data, std::size_t n) {
  if (state != 0 || n == 0) return;
  std::unique_ptr<char[]> copy(new (std::nothrow) char[n]);
  if (copy == nullptr) {
    setstate(failbit);
    return;
  }
  std::memcpy(copy.get(), data, n);
  writeBytes(copy.get(), n);
}

void opstream::writeBytesBuffered(const void* data, std::size_t n) {
  if (static_cast<std::size_t>(
          buffer->sputn(static_cast<const char*>(data), static_cast<std::streamsize>(n))) != n) {
    setstate(failbit);
  }
}

void opstream::writeWord32Buffered(std::uint32_t w) {
  char bytes[4];
  wire::PutWord32(bytes, w);
  if (buffer->sputn(bytes, 4) != 4) setstate(failbit);
}

void opstream::writeWord16(std::uint16_t w) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(w),
                                  static_cast<unsigned char>(w >> 8)};
  writeBytes(bytes, sizeof bytes);
}

// The one string writer, inline in its callers: out of line it took 8.7 % more time to write
// 100,000 short strings (bench/pstream_std).
inline void detail::StreamInternals::WriteCounted(opstream& os, const char* s, std::size_t n,
                                                  bool throughCopy) {
  if (n >= kNullLength) {  // cannot be told apart from the null string on the wire
    os.setstate(pstream::failbit);
    return;
  }
  if (os.state == 0 && n <= kInPlaceString &&
      static_cast<std::size_t>(BufferAreas::PutRoom(*os.buffer)) >= 4 + n) {
    // Room in the put area: the length and the characters go straight there. Staged on the
    // stack first, they cost a reload of the stored length and a second copy: 100,000 short
    // strings wrote 2.5 times slower, a map of 100,000 strings 1.6 times (bench/pstream_std).
    std::streambuf& sb = *os.buffer;
    char* out = BufferAreas::PutNext(sb);
    out = wire::PutWord32(out, static_cast<std::uint32_t>(n));
    if (n <= detail::kShortCopy) {
      detail::CopyShort(out, s, n);
    } else {
      std::memcpy(out, s, n);  // NOLINT(bugprone-not-null-terminated-result): bytes for the wire
    }
    BufferAreas::PutAdvance(sb, static_cast<int>(4 + n));
    return;
  }
  if (n <= kStagedString) {
    // Length and characters in one put: a buffer without a put area takes them in one call.
    char staged[4 + kStagedString];
    wire::PutWord32(staged, static_cast<std::uint32_t>(n));
    // A run of bytes for the wire, not a C string: no terminating zero belongs in it.
    std::memcpy(staged + 4, s, n);  // NOLINT(bugprone-not-null-terminated-result)
    os.writeBytes(staged, 4 + n);
    return;
  }
  os.writeWord32(static_cast<std::uint32_t>(n));
  if (throughCopy) {
    os.fwriteBytes(s, n);
  } else {
    os.writeBytes(s, n);
  }
}

void opstream::writeString(const char* s) {
  if (s == nullptr) {
    writeWord32(kNullLength);
    return;
  }
  detail::StreamInternals::WriteCounted(*this, s, std::strlen(s), false);
}

void opstream::fwriteString(const char* s) {
  if (s == nullptr) {
    writeWord32(kNullLength);
    return;
  }
  detail::StreamInternals::WriteCounted(*this, s, std::strlen(s), true);
}

void opstream::writeVersion() {
  writeByte(kHeaderMark);
  writeWord32(kCurrentVersion);
}

// ---- ipstream --------------------------------------------------------------------------------

ipstream::ipstream() : lookup_(TakeLookup<detail::InputLookup>()) {}

ipstream::ipstream(std::streambuf* sb) : pstream(sb), lookup_(TakeLookup<detail::InputLookup>()) {
  init(sb);  // a class deriving from ipstream constructs the virtual base itself
  readVersion();
}

ipstream::~ipstream() { KeepLookup(std::move(lookup_)); }

std::streamoff ipstream::tellg() {
  if (state != 0) return -1;
  const std::streamoff pos = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  if (pos == -1) setstate(failbit);
  return pos == -1 ? -1 : pos;
}

ipstream& ipstream::seekg(std::streamoff pos) { return seekg(pos, std::ios_base::beg); }

ipstream& ipstream::seekg(std::streamoff off, seek_dir dir) {
  if (state != 0) return *this;
  // A seek that fails changes nothing, the objects read included.
  if (buffer->pubseekoff(off, dir, std::ios_base::in) == -1) {
    setstate(failbit);
    return *this;
  }
  lookup_->ForgetObjects();
  return *this;
}

bool ipstream::failOnUnregisteredType(bool fail) {
  const bool previous = lookup_->failOnUnregistered;
  lookup_->failOnUnregistered = fail;
  return previous;
}

detail::InputLookup& detail::LookupOf(ipstream& is) { return *is.lookup_; }
detail::OutputLookup& detail::LookupOf(opstream& os) { return *os.lookup_; }

// What is left to read, where the buffer can say: a string buffer holds all of it in its areas; a
// file buffer over a regular file has its get area and the rest of the file. Anything else (a
// pipe, a buffer of the program's own) is not known.
std::int64_t detail::InputLeft(ipstream& is) {
  std::streambuf* sb = is.rdbuf();
  if (sb == nullptr) return -1;
  const std::int64_t room = BufferAreas::GetRoom(*sb);
  if (dynamic_cast<std::stringbuf*>(sb) != nullptr) {
    // A two-way string buffer may have written past its get area's end.
    const std::int64_t written = BufferAreas::PutNext(*sb) != nullptr
                                     ? BufferAreas::PutNext(*sb) - BufferAreas::GetNext(*sb)
                                     : 0;
    return std::max(room, written);
  }
  if (auto* file = dynamic_cast<TFileBuf*>(sb); file != nullptr && file->is_open()) {
    struct stat info;
    const platform::posix::SystemCalls& calls = platform::posix::Calls();
    if (calls.fstat(file->fd(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    const off_t here = calls.lseek(file->fd(), 0, SEEK_CUR);
    if (here < 0) return -1;
    return room + std::max<std::int64_t>(0, static_cast<std::int64_t>(info.st_size) - here);
  }
  return -1;
}

bool detail::InputHolds(ipstream& is, std::uint64_t n) {
  return StreamInternals::InputHolds(is, n);
}

void detail::EndLookAhead(ipstream& is) { StreamInternals::EndLookAhead(is); }

bool detail::StreamInternals::InputHolds(ipstream& is, std::uint64_t n) {
  if (is.state != 0) return false;
  const std::int64_t left = InputLeft(is);
  if (left >= 0) {
    if (n <= static_cast<std::uint64_t>(left)) return true;
    is.setstate(pstream::failbit);
    return false;
  }
  std::unique_ptr<InputStaging>& staging = LookupOf(is).staging;
  try {
    if (staging == nullptr) staging = std::make_unique<InputStaging>();
    if (staging->Hold(&is.buffer, n)) return true;
    is.readStopped(pstream::failbit);
  } catch (const std::bad_alloc&) {
    is.setstate(pstream::failbit);
  } catch (const std::length_error&) {
    is.setstate(pstream::failbit);
  }
  return false;
}

void detail::StreamInternals::EndLookAhead(ipstream& is) {
  if (InputStaging* staging = LookupOf(is).staging.get(); staging == is.buffer) {
    staging->ReleaseIfDrained();
  }
}

// ---- the look-ahead's buffer (staging.h) ----

bool detail::InputStaging::Hold(std::streambuf** slot, std::uint64_t n) {
  if (*slot != this) {  // a new look-ahead (or a stream given another buffer since the last)
    slot_ = slot;
    source_ = *slot;
    bytes_.clear();
    setg(nullptr, nullptr, nullptr);
    *slot_ = this;
  }
  std::uint64_t have = static_cast<std::uint64_t>(egptr() - gptr());
  if (have >= n) return true;
  // Unread bytes to the front, then more from the source in bounded steps.
  bytes_.erase(bytes_.begin(), bytes_.begin() + (gptr() - eback()));
  setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
  while (have < n) {
    const std::size_t step = wire::NextReadStep(have, n - have);
    bytes_.reserve(bytes_.size() + step);  // exactly: the capacity stays within the bound
    bytes_.resize(bytes_.size() + step);
    const std::streamsize got =
        source_->sgetn(bytes_.data() + have, static_cast<std::streamsize>(step));
    bytes_.resize(have + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
    have = bytes_.size();
    setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    if (static_cast<std::size_t>(got) != step) return false;
  }
  return true;
}

void detail::InputStaging::ReleaseIfDrained() {
  if (gptr() == egptr()) Release();
}

void detail::InputStaging::Release() {
  if (slot_ != nullptr && *slot_ == this) *slot_ = source_;
  bytes_.clear();
  setg(nullptr, nullptr, nullptr);
}

// Reached only with the staged bytes drained (the inline members take them from the get area).
detail::InputStaging::int_type detail::InputStaging::underflow() {
  Release();
  return source_->sgetc();
}

detail::InputStaging::int_type detail::InputStaging::uflow() {
  Release();
  return source_->sbumpc();
}

std::streamsize detail::InputStaging::xsgetn(char* s, std::streamsize n) {
  const std::streamsize staged = std::min<std::streamsize>(n, egptr() - gptr());
  std::memcpy(s, gptr(), static_cast<std::size_t>(staged));
  setg(eback(), gptr() + staged, egptr());
  if (staged == n) return n;
  Release();
  return staged + source_->sgetn(s + staged, n - staged);
}

// The source is ahead of the stream by the bytes staged and not read; a seek that succeeds
// drops them (the source is then where the stream is), one that fails changes nothing.
detail::InputStaging::pos_type detail::InputStaging::seekoff(off_type off,
                                                             std::ios_base::seekdir dir,
                                                             std::ios_base::openmode which) {
  const off_type unread = egptr() - gptr();
  const pos_type pos =
      source_->pubseekoff(dir == std::ios_base::cur ? off - unread : off, dir, which);
  if (pos != pos_type(off_type(-1))) Release();
  return pos;
}

detail::InputStaging::pos_type detail::InputStaging::seekpos(pos_type pos,
                                                             std::ios_base::openmode which) {
  const pos_type result = source_->pubseekpos(pos, which);
  if (result != pos_type(off_type(-1))) Release();
  return result;
}

detail::InputStaging::int_type detail::InputStaging::overflow(int_type c) {
  return traits_type::eq_int_type(c, traits_type::eof())
             ? traits_type::not_eof(c)
             : source_->sputc(traits_type::to_char_type(c));
}

std::streamsize detail::InputStaging::xsputn(const char* s, std::streamsize n) {
  return source_->sputn(s, n);
}

int detail::InputStaging::sync() { return source_->pubsync(); }

void ipstream::freadBytes(void* data, std::size_t n) {
  if (state != 0 || n == 0) return;
  // Through a temporary: the destination changes only once all n bytes are in.
  std::string staging;
  if (detail::StreamInternals::ReadStaged(*this, staging, n)) std::memcpy(data, staging.data(), n);
}

// By the growth rule of a bounded read (wire::ReadInSteps); the stream never throws for it.
bool detail::StreamInternals::ReadStaged(ipstream& is, std::string& staging, std::size_t n) {
  staging.clear();
  try {
    return wire::ReadInSteps(staging, n, [&is](char* data, std::size_t count) {
      is.readBytes(data, count);
      return is.state == 0;
    });
  } catch (const std::bad_alloc&) {
    is.setstate(pstream::failbit);
    return false;
  } catch (const std::length_error&) {
    is.setstate(pstream::failbit);
    return false;
  }
}

// A read that got fewer bytes than asked records `bit` (failbit; eofbit at the header), unless
// the buffer is a file buffer whose read failed with an error: that is badbit, so that a
// directory or a failing device is not taken for a short or empty file.
void ipstream::readStopped(int bit) {
  const std::streambuf* source = buffer;
  if (const auto* staging = dynamic_cast<const detail::InputStaging*>(buffer); staging != nullptr)
    source = staging->Source();
  const auto* file = dynamic_cast<const TFileBuf*>(source);
  setstate((file != nullptr && file->readFailed()) ? badbit : bit);
}

void ipstream::readBytesBuffered(void* data, std::size_t n) {
  if (static_cast<std::size_t>(
          buffer->sgetn(static_cast<char*>(data), static_cast<std::streamsize>(n))) != n) {
    readStopped(failbit);
  }
}

std::uint32_t ipstream::readWord32Buffered() {
  unsigned char bytes[4];
  if (buffer->sgetn(reinterpret_cast<char*>(bytes), 4) != 4) {
    readStopped(failbit);
    return 0;
  }
  return wire::Word32At(bytes);
}

std::uint16_t ipstream::readWord16() {
  unsigned char bytes[2];
  if (state != 0) return 0;
  readBytes(bytes, sizeof bytes);
  if (state != 0) return 0;
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t ipstream::readWord() {
  return wire::HasWideWords(version) ? readWord32() : readWord16();
}

std::uint32_t ipstream::readStringLength() {
  if (state != 0) return 0;
  if (wire::HasLongLengths(version)) return readWord32();
  const std::uint8_t length = readByte();
  if (state != 0) return 0;  // a failed length reads as no string at all
  return length == wire::kNullShortLength ? kNullLength : length;
}

// Up to kReadStep characters straight into the array, more in bounded steps.
char* detail::StreamInternals::ReadCounted(ipstream& is, std::uint32_t length) {
  const std::size_t n = length;
  if (n <= kReadStep) {
    char* out = new (std::nothrow) char[n + 1];
    if (out == nullptr) {
      is.setstate(pstream::failbit);
      return nullptr;
    }
    is.readBytes(out, n);
    if (is.state != 0) {
      delete[] out;
      return nullptr;
    }
    out[n] = '\0';
    return out;
  }
  std::string staging;
  if (!ReadStaged(is, staging, n)) return nullptr;
  char* out = new (std::nothrow) char[n + 1];
  if (out == nullptr) {
    is.setstate(pstream::failbit);
    return nullptr;
  }
  std::memcpy(out, staging.data(), n);
  out[n] = '\0';
  return out;
}

char* ipstream::readString() {
  if (state != 0) return nullptr;
  const std::uint32_t length = readStringLength();
  if (state != 0 || length == kNullLength) return nullptr;
  return detail::StreamInternals::ReadCounted(*this, length);
}

char* ipstream::freadString() { return readString(); }

char* ipstream::readString(char* buf, std::size_t maxLen) {
  if (state != 0) return nullptr;
  const std::uint32_t length = readStringLength();
  if (state != 0 || length == kNullLength) return nullptr;
  if (maxLen == 0 || length > maxLen - 1) return nullptr;  // left unread, state unchanged
  const std::streamsize got = buffer->sgetn(buf, length);
  buf[got > 0 ? got : 0] = '\0';
  if (static_cast<std::uint32_t>(got) != length) {
    readStopped(failbit);
    return nullptr;
  }
  return buf;
}

char* ipstream::freadString(char* buf, std::size_t maxLen) {
  if (state != 0) return nullptr;
  const std::uint32_t length = readStringLength();
  if (state != 0 || length == kNullLength) return nullptr;
  if (maxLen == 0 || length > maxLen - 1) return nullptr;
  freadBytes(buf, length);  // leaves buf untouched when the characters stop short
  if (state != 0) return nullptr;
  buf[length] = '\0';
  return buf;
}

void ipstream::readVersion() {
  version = 0;
  if (state != 0) return;
  const int c = buffer->sgetc();
  if (c == kEof) {
    readStopped(eofbit);
    return;
  }
  if (c != kHeaderMark) return;  // a stream without a header: read it from its first byte
  buffer->sbumpc();
  version = readWord32();
}

// ---- strings ---------------------------------------------------------------------------------

opstream& operator<<(opstream& os, const string& s) {
  // The characters up to the first zero, as writeString(s.c_str()) writes them, with the length
  // the string holds in place of strlen's: 100,000 short strings wrote in 26% less time
  // (bench/pstream_std).
  const std::size_t n =
      detail::HasZeroAmong(s.data(), s.size()) ? std::strlen(s.c_str()) : s.size();
  detail::StreamInternals::WriteCounted(os, s.data(), n, false);
  return os;
}

ipstream& operator>>(ipstream& is, string& s) {
  if (is.state != 0) return is;
  // The common text, its length and characters in the get area and no zero among them: one
  // assign, with no length read through the stream's checks and no second scan for a zero.
  // 100,000 short strings read in 17% less time (bench/pstream_std); a map's read is bound by its
  // tree.
  if (wire::HasLongLengths(is.version) && TakeWholeText(*is.buffer, s)) return is;
  const std::uint32_t length = is.readStringLength();
  if (is.state != 0) return is;
  if (length == kNullLength) {
    s.clear();
    return is;
  }
  // A text wholly in the get area is taken from there, with no copy in between.
  if (length == 0) {
    s.clear();
    return is;
  }
  const auto room = static_cast<std::size_t>(detail::BufferAreas::GetRoom(*is.buffer));
  if (length <= detail::kInPlaceLimit && room >= length) {
    const char* chars = detail::BufferAreas::GetNext(*is.buffer);
    std::size_t used = length;
    // Tested for a zero first, which a short text (a label, a name) passes with a word or two;
    // only one with a zero is searched for where it is.
    if (detail::HasZeroAmong(chars, length)) {
      const void* zero = std::memchr(chars, '\0', length);
      if (zero != nullptr) used = static_cast<std::size_t>(static_cast<const char*>(zero) - chars);
    }
    if (used <= s.capacity()) {  // no allocation that could fail half way: the shorter steps
      s.clear();
      s.append(chars, used);
    } else {
      s.assign(chars, used);
    }
    detail::BufferAreas::GetAdvance(*is.buffer, static_cast<int>(length));
    return is;
  }
  // Short texts (names, labels) go through a buffer on the stack, with no temporary string.
  constexpr std::size_t kShortText = 64;
  if (length <= kShortText) {
    char chars[kShortText];
    is.readBytes(chars, length);
    if (is.state != 0) return is;  // s keeps its old value
    std::size_t used = 0;
    while (used < length && chars[used] != '\0') ++used;
    s.assign(chars, used);
    return is;
  }
  std::string text;
  if (!detail::StreamInternals::ReadStaged(is, text, length)) return is;  // s keeps its old value
  const std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  s = std::move(text);
  return is;
}

}  // namespace torva
