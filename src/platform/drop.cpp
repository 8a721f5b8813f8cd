// SPDX-License-Identifier: MIT
#include <torva/platform/drop.h>

#include <cstring>
#include <new>

namespace torva::platform {

// Keeps a list of dropped file names with the drop point behind an HDROP handle. Both DragCreate
// overloads copy the caller's names and hand them to Build, which allocates the record; the query
// functions only read it, and DragFinish frees it, after which the handle must not be used.
struct DropRecord {
  std::vector<std::string> names;
  TPoint point;
  bool inClientArea = false;
};

namespace {

HDROP Build(std::vector<std::string>&& names, const TPoint& point, bool inClientArea) {
  // A name is read back as a terminated string, so a zero byte inside one would cut it short.
  for (const std::string& name : names)
    if (name.find('\0') != std::string::npos) return nullptr;
  auto* drop = new (std::nothrow) DropRecord;
  if (drop == nullptr) return nullptr;
  drop->names = std::move(names);
  drop->point = point;
  drop->inClientArea = inClientArea;
  return drop;
}

}  // namespace

HDROP DragCreate(const char* const* fileNames, std::size_t count, const TPoint& point,
                 bool inClientArea) {
  // The limit keeps kDragFileCount free as an index: the last real one is at most kDragFileCount -
  // 1, so DragQueryFile can use that value to ask for the count.
  if (count > kDragFileCount || (count != 0 && fileNames == nullptr)) return nullptr;
  try {
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (fileNames[i] == nullptr) return nullptr;
      names.emplace_back(fileNames[i]);
    }
    return Build(std::move(names), point, inClientArea);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HDROP DragCreate(const std::vector<std::string>& fileNames, const TPoint& point,
                 bool inClientArea) {
  if (fileNames.size() > kDragFileCount) return nullptr;
  try {
    // The copy is made inside the try block, so running out of memory here also ends as a null
    // handle.
    return Build(std::vector<std::string>(fileNames), point, inClientArea);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void DragFinish(HDROP drop) { delete drop; }

std::size_t DragQueryFile(HDROP drop, std::uint16_t index, char* buffer, std::size_t size) {
  if (drop == nullptr) return 0;
  if (index == kDragFileCount) return drop->names.size();
  if (index >= drop->names.size()) return 0;
  const std::string& name = drop->names[index];
  if (buffer == nullptr) return name.size();
  if (size == 0) return 0;
  // Leaves one byte for the terminator: "a.txt" with size 4 stores "a.t" and returns 3.
  const std::size_t copied = name.size() < size ? name.size() : size - 1;
  std::memcpy(buffer, name.data(), copied);
  buffer[copied] = '\0';
  return copied;
}

bool DragQueryPoint(HDROP drop, TPoint* point) {
  if (drop == nullptr || point == nullptr) return false;
  *point = drop->point;
  // False can also mean a point outside the client area; the point has been stored even then.
  return drop->inClientArea;
}

}  // namespace torva::platform
