// SPDX-License-Identifier: MIT
// Internal: not part of the library's interface; no program includes it directly.
//
// The words of torva-inspect's layout language, one row per stream form: torva/declared.h writes
// them in the layouts of declared classes (WriteLayouts) and torva-inspect reads them, both from
// this one table, so the two cannot name a form differently.
//
//   layout::WordOf(layout::Form::kWord32)    "word32"
//   layout::ShapeOf(layout::Form::kMap)      Shape::kContainer: "map NAME:" and a group
//
// A form's shape says how a layout line starts with its word: a value is "WORD NAME" (bytes takes
// "bytes N NAME", base "base CLASS [N]"); a group word ends its line with ':' and opens a group
// of deeper lines ("repeat WIDTH NAME:", "when NAME = VALUE:", "optional NAME:", "variant NAME:",
// "array N NAME:"); a container is "WORD NAME:", a word32 count, then its group per element.
// The grammar's other words ("stream", "class", "case") are syntax, not forms, and stay with
// the parser.
#ifndef TORVA_INTERNAL_LAYOUT_WORDS_H
#define TORVA_INTERNAL_LAYOUT_WORDS_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <cstddef>

namespace torva::layout {

enum class Form {
  // Values: one field line each.
  kByte,
  kWord16,
  kWord32,
  kWord,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint64,
  kBool,
  kFloat32,
  kFloat64,
  kString,
  kCString,
  kBytes,
  kDate,
  kTime,
  kPoint,
  kSize,
  kRect,
  kPointL,
  kPointF,
  kResId,
  kDuration,
  kTimePoint,
  kPointer,
  kObject,
  kBase,
  // Groups.
  kRepeat,
  kWhen,
  kOptional,
  kVariant,
  kArray,
  // The standard containers.
  kVector,
  kList,
  kDeque,
  kSet,
  kMultiset,
  kMap,
  kMultimap,
  kUnorderedSet,
  kUnorderedMultiset,
  kUnorderedMap,
  kUnorderedMultimap,
  kCount  // not a form: the number of forms
};

enum class Shape { kValue, kGroup, kContainer };

struct FormWord {
  Form form;
  const char* word;
  Shape shape;
};

// In Form order (checked below).
inline constexpr FormWord kFormWords[] = {
    {Form::kByte, "byte", Shape::kValue},
    {Form::kWord16, "word16", Shape::kValue},
    {Form::kWord32, "word32", Shape::kValue},
    {Form::kWord, "word", Shape::kValue},
    {Form::kInt8, "int8", Shape::kValue},
    {Form::kInt16, "int16", Shape::kValue},
    {Form::kInt32, "int32", Shape::kValue},
    {Form::kInt64, "int64", Shape::kValue},
    {Form::kUint64, "uint64", Shape::kValue},
    {Form::kBool, "bool", Shape::kValue},
    {Form::kFloat32, "float32", Shape::kValue},
    {Form::kFloat64, "float64", Shape::kValue},
    {Form::kString, "string", Shape::kValue},
    {Form::kCString, "cstring", Shape::kValue},
    {Form::kBytes, "bytes", Shape::kValue},
    {Form::kDate, "date", Shape::kValue},
    {Form::kTime, "time", Shape::kValue},
    {Form::kPoint, "point", Shape::kValue},
    {Form::kSize, "size", Shape::kValue},
    {Form::kRect, "rect", Shape::kValue},
    {Form::kPointL, "pointl", Shape::kValue},
    {Form::kPointF, "pointf", Shape::kValue},
    {Form::kResId, "resid", Shape::kValue},
    {Form::kDuration, "duration", Shape::kValue},
    {Form::kTimePoint, "timepoint", Shape::kValue},
    {Form::kPointer, "pointer", Shape::kValue},
    {Form::kObject, "object", Shape::kValue},
    {Form::kBase, "base", Shape::kValue},
    {Form::kRepeat, "repeat", Shape::kGroup},
    {Form::kWhen, "when", Shape::kGroup},
    {Form::kOptional, "optional", Shape::kGroup},
    {Form::kVariant, "variant", Shape::kGroup},
    {Form::kArray, "array", Shape::kGroup},
    {Form::kVector, "vector", Shape::kContainer},
    {Form::kList, "list", Shape::kContainer},
    {Form::kDeque, "deque", Shape::kContainer},
    {Form::kSet, "set", Shape::kContainer},
    {Form::kMultiset, "multiset", Shape::kContainer},
    {Form::kMap, "map", Shape::kContainer},
    {Form::kMultimap, "multimap", Shape::kContainer},
    {Form::kUnorderedSet, "unordered_set", Shape::kContainer},
    {Form::kUnorderedMultiset, "unordered_multiset", Shape::kContainer},
    {Form::kUnorderedMap, "unordered_map", Shape::kContainer},
    {Form::kUnorderedMultimap, "unordered_multimap", Shape::kContainer},
};

constexpr bool InFormOrder() {
  std::size_t i = 0;
  for (const FormWord& row : kFormWords) {
    if (static_cast<std::size_t>(row.form) != i++) return false;
  }
  return i == static_cast<std::size_t>(Form::kCount);
}
static_assert(InFormOrder(), "one word per Form, in its order");

constexpr const char* WordOf(Form form) { return kFormWords[static_cast<std::size_t>(form)].word; }
constexpr Shape ShapeOf(Form form) { return kFormWords[static_cast<std::size_t>(form)].shape; }

}  // namespace torva::layout

#endif  // C++17
#endif  // TORVA_INTERNAL_LAYOUT_WORDS_H
