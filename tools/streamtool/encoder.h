// SPDX-License-Identifier: MIT
// torva-inspect: the model back to the bytes of a persistent stream.
#ifndef TORVA_TOOLS_STREAMTOOL_ENCODER_H
#define TORVA_TOOLS_STREAMTOOL_ENCODER_H

#include <string>

#include "model.h"

namespace torva::streamtool {

// Writes `stream` in the encoding its version selects. Records are written where the pointers
// and embedded objects that name them stand, and must be named in the order of their numbers, as
// a stream numbers them. Returns false and sets `error` when the model cannot be written so.
bool Encode(const Stream& stream, std::string& bytes, std::string& error);

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_ENCODER_H
