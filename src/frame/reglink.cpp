// SPDX-License-Identifier: MIT
// TRegLink: appending to and unlinking from a chain reached through a caller's head pointer.
//
// Both walks move a pointer to the pointer that leads on (first the head, then each link's
// Next), so the head needs no case of its own.
#include <torva/system.h>

namespace torva {

TRegLink::TRegLink(TRegList& regList, TRegLink*& head) : Next(nullptr), RegList(&regList) {
  AddLink(head, *this);
}

void TRegLink::AddLink(TRegLink*& head, TRegLink& link) {
  TRegLink** slot = &head;
  while (*slot != nullptr) {
    if (*slot == &link) return;  // already in the chain: appending again would close a cycle
    slot = &(*slot)->Next;
  }
  *slot = &link;
}

bool TRegLink::RemoveLink(TRegLink*& head, TRegLink& link) {
  for (TRegLink** slot = &head; *slot != nullptr; slot = &(*slot)->Next) {
    if (*slot == &link) {
      *slot = link.Next;
      return true;
    }
  }
  return false;
}

}  // namespace torva
