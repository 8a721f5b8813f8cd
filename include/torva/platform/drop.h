// SPDX-License-Identifier: MIT
// Platform layer: drop records and their query services.
//
// When the user drops files onto a window, the window receives a drop record: the names of the
// files, the point of the drop in the window's client coordinates, and whether that point lies in
// the client area. On Linux a program (or the toolkit glue that receives the drop) builds the
// record with DragCreate; the library and the program read it with DragQueryFile and
// DragQueryPoint; DragFinish releases it.
//
//   const char* names[] = {"/tmp/a.txt", "/tmp/b.txt"};
//   torva::platform::HDROP drop = torva::platform::DragCreate(names, 2, torva::TPoint(5, 7), true);
//   std::size_t count = torva::platform::DragQueryFile(drop, torva::platform::kDragFileCount,
//                                                      nullptr, 0);   // 2
//   torva::platform::DragFinish(drop);
#ifndef TORVA_PLATFORM_DROP_H
#define TORVA_PLATFORM_DROP_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L
#include <torva/geometry.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torva::platform {

// A drop record, reached only through the services below.
struct DropRecord;
using HDROP = DropRecord*;

// The file index that asks DragQueryFile for the number of files instead of a name.
constexpr std::uint16_t kDragFileCount = 0xFFFF;

// Builds a drop record holding copies of `count` names, the drop point and the client-area flag.
// Returns null when a name is null or holds a zero byte, when there are more than 65,535 names
// (indices are 16-bit and 0xFFFF is taken), or when memory runs out. Release the record with
// DragFinish.
TORVA_API HDROP DragCreate(const char* const* fileNames, std::size_t count, const TPoint& point,
                           bool inClientArea);
TORVA_API HDROP DragCreate(const std::vector<std::string>& fileNames, const TPoint& point,
                           bool inClientArea);

// Releases a drop record; null is ignored.
// warning: the handle, and every TDropInfo wrapping it, must not be used afterwards.
TORVA_API void DragFinish(HDROP drop);

// With index kDragFileCount: the number of files. Otherwise, for file `index` (from 0): with a
// null buffer, the length of its name without the terminator; with a buffer, the name copied and
// terminated, cut to size - 1 characters, and the number of characters copied. A null handle, an
// index past the last file or a buffer of size 0 gives 0 and copies nothing.
TORVA_API std::size_t DragQueryFile(HDROP drop, std::uint16_t index, char* buffer,
                                    std::size_t size);

// Stores the drop point into *point and returns true when it lies in the client area. A null
// handle or point gives false and stores nothing.
TORVA_API bool DragQueryPoint(HDROP drop, TPoint* point);

// Wraps a drop handle for the classes that read drops (TFileDroplet). The handle is the first
// field. The wrapper does not own the record: whoever received or built it calls DragFinish.
class TDropInfo {
 public:
  explicit TDropInfo(HDROP handle) : Handle(handle) {}

  // Number of files in the drop.
  std::uint16_t DragQueryFileCount() const {
    return static_cast<std::uint16_t>(platform::DragQueryFile(Handle, kDragFileCount, nullptr, 0));
  }
  // Length of the name of file `index`, without the terminator.
  std::size_t DragQueryFileNameLen(std::uint16_t index) const {
    return platform::DragQueryFile(Handle, index, nullptr, 0);
  }
  // Copies the name of file `index` into `buffer`, as DragQueryFile does.
  std::size_t DragQueryFile(std::uint16_t index, char* buffer, std::size_t size) const {
    return platform::DragQueryFile(Handle, index, buffer, size);
  }
  // The drop point; true when it lies in the client area.
  bool DragQueryPoint(TPoint& point) const { return platform::DragQueryPoint(Handle, &point); }
  // Releases the record (see DragFinish) and forgets the handle.
  void DragFinish() {
    platform::DragFinish(Handle);
    Handle = nullptr;
  }

  HDROP Handle;
};

}  // namespace torva::platform

#endif  // C++17
#endif  // TORVA_PLATFORM_DROP_H
