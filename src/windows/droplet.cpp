// SPDX-License-Identifier: MIT
#include <torva/droplet.h>
#include <torva/frame.h>

#include <new>

namespace torva {

TFileDroplet::TFileDroplet(const char* fileName, const TPoint& p, bool inClientArea)
    : FileName(strnewdup(fileName, 0)), DropPos(p), InClientArea(inClientArea) {}

TFileDroplet::TFileDroplet(TDropInfo& drop, std::int16_t i)
    : FileName(nullptr), InClientArea(false) {
  // A negative index would become the "how many files" query, so it reads as a missing file.
  const std::size_t length = i < 0 ? 0 : drop.DragQueryFileNameLen(static_cast<std::uint16_t>(i));
  const std::size_t size = length + 1;
  FileName = new (std::nothrow) char[size];
  if (FileName != nullptr) {
    FileName[0] = '\0';  // stays empty if the drop holds no such file
    if (length != 0) drop.DragQueryFile(static_cast<std::uint16_t>(i), FileName, size);
  }
  InClientArea = drop.DragQueryPoint(DropPos);
}

TFileDroplet::TFileDroplet(const TFileDroplet& other)
    : FileName(strnewdup(other.FileName, 0)),
      DropPos(other.DropPos),
      InClientArea(other.InClientArea) {}

TFileDroplet& TFileDroplet::operator=(const TFileDroplet& other) {
  if (this != &other) {
    char* name = strnewdup(other.FileName, 0);
    delete[] FileName;
    FileName = name;
    DropPos = other.DropPos;
    InClientArea = other.InClientArea;
  }
  return *this;
}

TFileDroplet::~TFileDroplet() { delete[] FileName; }

}  // namespace torva
