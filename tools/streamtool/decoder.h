// torva-inspect: bytes of a persistent stream to the model.
//
// The stream is: an optional header (':' then the word32 version), then what the layout's stream
// section names. Records nest as deep as the stream does; the decoder keeps its own stack, so a
// chain of any length decodes without recursion.
#ifndef TORVA_TOOLS_INSPECT_DECODER_H
#define TORVA_TOOLS_INSPECT_DECODER_H

#include <string>

#include "layout.h"
#include "model.h"

namespace torva::inspect {

// Decodes `bytes` with `layout` (null: header and the first record's prefix only, the rest kept
// as raw bytes). Decodes up to any damage and describes it in `damage`; `stream` then holds what
// came before it.
void Decode(const std::string& bytes, const Layout* layout, Stream& stream, Damage& damage);

// Readable descriptions of a stream version.
std::string DescribeVersion(const Stream& stream);

}  // namespace torva::inspect

#endif  // TORVA_TOOLS_INSPECT_DECODER_H
