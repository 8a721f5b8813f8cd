// SPDX-License-Identifier: MIT
// Dropped files and resource ids: TFileDroplet, TResId.
//
// TFileDroplet records one file that the user dropped onto a window: its name, the drop point and
// whether the point lies in the window's client area, taken from explicit values or from a drop
// record of the platform layer (torva/platform/drop.h). TResId names a resource by an integer id
// or by a name, in the platform's resource-identifier form, and prints and streams.
//
//   using namespace torva;
//   TDropInfo drop(platform::DragCreate(names, 2, TPoint(5, 7), true));
//   TFileDroplet second(drop, 1);              // names[1], (5, 7), in the client area
//   drop.DragFinish();                         // the droplet keeps its own copy of the name
//   TResId icon(100), menu("MAINMENU");
//   std::cout << icon << ' ' << menu;          // "100 MAINMENU"
#ifndef TORVA_DROPLET_H
#define TORVA_DROPLET_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L
#include <torva/geometry.h>
#include <torva/platform/drop.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string_view>
#include <type_traits>

namespace torva {

class ipstream;
class opstream;

using platform::TDropInfo;

// One dropped file. The droplet owns its name (a char array released with delete[]); copies own
// copies of it.
class TORVA_API TFileDroplet {
 public:
  // From explicit values; a null name becomes the empty name.
  TFileDroplet(const char* fileName, const TPoint& p, bool inClientArea);
  // From file `i` (counted from 0) of a drop: its name, the drop point and the client-area flag.
  // An index that the drop does not hold gives the empty name.
  TFileDroplet(TDropInfo& drop, std::int16_t i);
  TFileDroplet(const TFileDroplet& other);
  TFileDroplet& operator=(const TFileDroplet& other);
  ~TFileDroplet();

  // The file name, zero-terminated. Null only when memory ran out while the droplet was built.
  char* FileName;
  TPoint DropPos;
  bool InClientArea;
};

// A resource identifier: an integer id or a resource name.
//
// Id is pointer-sized. As on the 32-bit platform, a value whose bits above the low 16 are all 0
// carries an integer id (0 to 65535) in those low 16 bits; any other value is a pointer to a
// zero-terminated name. No real pointer can look like an id: Linux never maps the lowest 64 KiB of
// an address space (the kernel's minimum mapping address), so every object lies above 0xFFFF.
// A null pointer is the integer id 0.
//
// warning: TResId does not own a name. A name read from a persistent stream is a new array that
// the caller releases with delete[] (see operator>>).
class TORVA_API TResId {
 public:
  TResId() : Id(nullptr) {}
  // The integer id `id`, taken modulo 65536.
  TResId(int id) : Id(FromInt(static_cast<std::uint16_t>(id))) {}  // NOLINT: implicit by design
  // The name `name` (not copied); null is the integer id 0.
  TResId(const char* name) : Id(name) {}  // NOLINT: implicit by design

  // True when the id is a name.
  bool IsString() const { return (reinterpret_cast<std::uintptr_t>(Id) >> 16) != 0; }
  // The integer id; 0 for a name.
  std::uint16_t GetInt() const {
    return IsString() ? 0 : static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(Id));
  }
  // The name; null for an integer id.
  const char* GetString() const { return IsString() ? Id : nullptr; }
  // The platform form, as the resource services of a windowing toolkit take it.
  operator const char*() const { return Id; }  // NOLINT: implicit by design

  const char* Id;

 private:
  // The integer form keeps the id in the pointer itself (below 65536, where no name can live);
  // the pointer is never followed, so the cast costs no optimisation that matters.
  static const char* FromInt(std::uint16_t id) {
    return reinterpret_cast<const char*>(  // NOLINT(performance-no-int-to-ptr): see above
        static_cast<std::uintptr_t>(id));
  }
};

// Text form: an integer id as an unsigned long with the stream's formatting, a name as its text.
TORVA_API std::ostream& operator<<(std::ostream& os, const TResId& id);

// Persistent form (include <torva/pstream.h> to use it). An integer id is the word32 1, then the
// id as 2 bytes little-endian and 2 zero bytes (100 is 01 00 00 00 64 00 00 00); a name is the
// word32 0, then the name as a stream string.
TORVA_API opstream& operator<<(opstream& os, const TResId& id);

// Reads either form. An integer record takes its id from the first two of its 4 bytes. A name
// comes back as a new char array that the caller owns and releases with delete[] (TResId does
// not). When the stream fails during the read, no array is kept: Id becomes the integer id of the
// bytes that arrived (0 when none did, and always 0 for a name), never a pointer.
TORVA_API ipstream& operator>>(ipstream& is, TResId& id);

// Comparisons of two resource ids compare what they name: integer ids by number, names by their
// text (byte by byte, case-sensitive), and every integer id before every name. So two TResIds of
// one name held in different arrays are equal, and std::hash agrees.
//
// The operators are templates that match only two TResIds: a TResId compared with a C string
// still converts to const char* and compares addresses, as it always has (a plain overload
// taking two TResIds would make that comparison ambiguous and stop it compiling).
namespace detail {
template <class R>
using IfResId = std::enable_if_t<std::is_same<R, TResId>::value, bool>;

// Negative, zero or positive as `a` sorts before, with or after `b`.
inline int Compare(const TResId& a, const TResId& b) {
  if (a.IsString() != b.IsString()) return a.IsString() ? 1 : -1;
  if (!a.IsString()) return int(a.GetInt()) - int(b.GetInt());
  return std::strcmp(a.GetString(), b.GetString());
}
}  // namespace detail

template <class R>
detail::IfResId<R> operator==(const R& a, const R& b) {
  return detail::Compare(a, b) == 0;
}
template <class R>
detail::IfResId<R> operator!=(const R& a, const R& b) {
  return detail::Compare(a, b) != 0;
}
template <class R>
detail::IfResId<R> operator<(const R& a, const R& b) {
  return detail::Compare(a, b) < 0;
}
template <class R>
detail::IfResId<R> operator>(const R& a, const R& b) {
  return detail::Compare(a, b) > 0;
}
template <class R>
detail::IfResId<R> operator<=(const R& a, const R& b) {
  return detail::Compare(a, b) <= 0;
}
template <class R>
detail::IfResId<R> operator>=(const R& a, const R& b) {
  return detail::Compare(a, b) >= 0;
}

}  // namespace torva

// Resource ids as keys of the unordered containers: an integer id hashes as its number, a name
// as its text.
template <>
struct std::hash<torva::TResId> {
  std::size_t operator()(const torva::TResId& id) const noexcept {
    if (id.IsString()) return std::hash<std::string_view>{}(id.GetString());
    return std::hash<std::uint16_t>{}(id.GetInt());
  }
};

#endif  // C++17
#endif  // TORVA_DROPLET_H
