// SPDX-License-Identifier: MIT
// Must not compile: an arithmetic value (here the literal 0) without <torva/pstream_std.h>.
#include <torva/pstream.h>

void WriteZero(torva::opstream& os) { os << 0; }
