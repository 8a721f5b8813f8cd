// SPDX-License-Identifier: MIT
#include <torva/frame.h>

#include <cstring>
#include <new>

namespace torva {

xmsg::xmsg(const string& msg) : message_(msg) {}
xmsg::~xmsg() = default;
const char* xmsg::what() const noexcept { return message_.c_str(); }

// Copies count too: from zero, Raise makes a temporary (1), Throw copies it (2), and unwinding
// drops the temporary (1).
std::int16_t TXBase::InstanceCount = 0;

TXBase::TXBase(const string& msg) : xmsg(msg) { ++InstanceCount; }
TXBase::TXBase(const TXBase& src) : xmsg(src) { ++InstanceCount; }
TXBase::~TXBase() { --InstanceCount; }

TXBase* TXBase::Clone() { return new TXBase(*this); }

// A derived object is sliced here: the exception thrown is a plain TXBase.
void TXBase::Throw() { throw TXBase(*this); }

void TXBase::Raise(const string& msg) { TXBase(msg).Throw(); }

// Release the result with delete[]; null means only that allocation failed, as a null `s` gives an
// empty string.
char* strnewdup(const char* s, std::uint16_t minAllocSize) {
  if (s == nullptr) s = "";
  const std::size_t n = std::strlen(s) + 1;
  // "abc" with a minimum of 10 gets 10 bytes, the last 6 uninitialised.
  const std::size_t size = n > minAllocSize ? n : minAllocSize;
  char* copy = new (std::nothrow) char[size];
  if (copy != nullptr) std::memcpy(copy, s, n);
  return copy;
}

}  // namespace torva
