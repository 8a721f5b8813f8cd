// SPDX-License-Identifier: MIT
// The library frame: the exception classes and the string duplication helper.
//
// Every exception that this library raises derives from std::exception, so
//   catch (const std::exception& e) { std::cerr << e.what(); }
// catches all of them. `xmsg` carries a message; `TXBase` is the root of the library's own
// exception family and counts its live instances:
//
//   try {
//     torva::TXBase::Raise("disk full");
//   } catch (const torva::xmsg& e) {
//     assert(e.why() == "disk full");
//   }
//   assert(torva::TXBase::InstanceCount == 0);  // the thrown copy is gone with its handler
//
// The library loads in a fixed order: when the shared object is loaded (or, in a static build,
// before main), one start-up routine fills the time, file-name, colour and metric constants in
// that order. Nothing is registered for unload; WEP is kept as the classic unload entry.
#ifndef TORVA_FRAME_H
#define TORVA_FRAME_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <cstdint>
#include <exception>
#include <string>

namespace torva {

using std::string;

// A message carried as an exception. Copies own equal copies of the text.
class TORVA_API xmsg : public std::exception {
 public:
  explicit xmsg(const string& msg);
  xmsg(const xmsg&) = default;
  xmsg& operator=(const xmsg&) = default;
  ~xmsg() override;

  // The message this exception was built with.
  const string& why() const noexcept { return message_; }
  const char* what() const noexcept override;

 private:
  string message_;
};

// Root of the library family's exceptions. `InstanceCount` is the number of TXBase objects
// alive, derived ones and copies made while throwing included.
//
// warning: the count is a plain 16-bit static, neither atomic nor locked; like the rest of the
// library's static state it assumes one thread at a time.
class TORVA_API TXBase : public xmsg {
 public:
  explicit TXBase(const string& msg);
  TXBase(const TXBase& src);
  TXBase& operator=(const TXBase&) = default;
  ~TXBase() override;

  // A new heap copy of this exception, of this exception's type; the caller deletes it.
  virtual TXBase* Clone();
  // Throws a copy of *this. TXBase's version throws a plain TXBase, whatever the dynamic type;
  // a derived class overrides Clone and Throw to keep its own type.
  [[noreturn]] virtual void Throw();
  // Throws a TXBase that carries `msg`.
  [[noreturn]] static void Raise(const string& msg);

  static std::int16_t InstanceCount;
};

// Copies `s` (null counts as "") into a new char array of max(strlen(s) + 1, minAllocSize)
// bytes; bytes past the terminator are left as allocated. The caller releases it with delete[].
// Returns null when the allocation fails.
TORVA_API char* strnewdup(const char* s, std::uint16_t minAllocSize = 0);

}  // namespace torva

// The classic unload entry: returns 1 and does nothing else (the library registers no exit work).
extern "C" TORVA_API std::int16_t WEP(std::int16_t reason);

#endif  // C++17
#endif  // TORVA_FRAME_H
