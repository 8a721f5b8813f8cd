// SPDX-License-Identifier: MIT
// torva-inspect: the readable outline and the summary, written as the decoder reads.
//
// The outline gives the header, then every field and record, nested as in the stream, then the
// summary line. The summary line is:
//
//   summary: 10 objects (5 TCircle, 5 TBox), deepest nesting 10, 456 bytes
//
// with "; decoding stopped at byte N: WHAT" added when it stopped early (damage, a layout that
// does not fit a record, or a class the layout does not describe). Classes are listed in the
// order of their first record; the nesting counts records open at once.
#ifndef TORVA_TOOLS_STREAMTOOL_OUTLINE_H
#define TORVA_TOOLS_STREAMTOOL_OUTLINE_H

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "decoder.h"
#include "layout.h"
#include "model.h"

namespace torva::streamtool {

// Counts what goes by: records by class, the nesting, where decoding stopped.
class Summary : public Sink {
 public:
  void Begin(const Stream& head) override;
  void BeginRecord(std::string_view name, FieldType type, const RecordHead& record) override;
  void EndRecord(const RecordHead& record, std::string_view raw) override;
  void End(std::string_view trailing, const Damage& damage) override;
  // A run holds no record: skipped whole.
  void OnRun(const Run& run) override { (void)run; }

  // The summary line, without its line break.
  std::string Line() const;

 private:
  std::size_t size_ = 0;
  std::uint32_t objects_ = 0;
  std::size_t depth_ = 0;
  std::size_t deepest_ = 0;
  std::vector<std::pair<std::string, std::uint32_t>> classes_;  // in order of first sight
  std::map<std::string, std::size_t> class_index_;
  std::string stopped_;  // where decoding stopped, if it did
};

// The outline of `bytes`, decoded with `layout` (null: the header, the first prefix and a hex
// dump), then the summary line; `damage` says where decoding stopped.
void WriteOutline(const std::string& bytes, const Layout* layout, std::ostream& out,
                  Damage& damage);
// Only the summary line.
void WriteSummary(const std::string& bytes, const Layout* layout, std::ostream& out,
                  Damage& damage);
// The outline of a decoded model (as WriteOutline gives it for the same bytes).
void WriteOutline(const Stream& stream, std::ostream& out, const Damage& damage = Damage());

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_OUTLINE_H
