// The message-loop thread: TMsgThread.
//
// (Filled in as the family lands.)
#ifndef TORVA_MSGTHREAD_H
#define TORVA_MSGTHREAD_H

#include <torva/export.h>

#endif  // TORVA_MSGTHREAD_H
