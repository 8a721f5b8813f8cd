// SPDX-License-Identifier: MIT
// Formatting with {fmt}: formatter specialisations for dates, times, geometry and file names.
//
// Header-only and opt-in: include it in a program that uses {fmt} (version 9 or later) and link
// that program with fmt; the library itself neither includes nor links it.
//
//   #include <torva/fmt.h>
//   fmt::print("{}\n", torva::TDate(25, 12, 1995));       // "December 25, 1995" (print format)
//   fmt::print("{:iso}\n", torva::TDate(25, 12, 1995));   // "1995-12-25"
//   fmt::print("{:iso}\n", time);                         // "1995-12-25T18:00:09Z"
//   fmt::print("{} {}\n", torva::TRect(0, 0, 10, 10), torva::TSize(3, 4));  // "(0,0-10,10) (3x4)"
//
// The forms, one per type; any other format option is a fmt::format_error:
//   TDate      {}  AsString(), the library-wide print format   {:iso}  AsIso()
//   TTime      {}  AsString(), "[date ]h:mm:ss am|pm"          {:iso}  AsIso(), in GMT
//   TPoint, TSize, TRect, TPointL, TPointF
//              {}  the text form of <torva/geometry.h> with default stream formatting: "(x,y)",
//                  "(cxxcy)", "(left,top-right,bottom)"; TPointF coordinates as "{:g}"
//   TFileName  {}  GetParts(AllParts), the name as composed    {:canonical}  Canonical(false)
//
// warning: the default date and time forms read the library-wide print settings
// (TDate::PrintOption, TTime::PrintDateFlag), which are not locked.
#ifndef TORVA_FMT_H
#define TORVA_FMT_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <torva/date.h>
#include <torva/filename.h>
#include <torva/geometry.h>
#include <torva/time.h>

#include <fmt/format.h>

#include <string_view>

namespace torva::fmt_detail {

// Reads format options that are empty or exactly `word`; sets `chosen` for the word.
constexpr auto ParseWord(fmt::format_parse_context& ctx, std::string_view word, bool& chosen) {
  auto it = ctx.begin();
  const auto end = ctx.end();
  auto close = it;
  while (close != end && *close != '}') ++close;
  const std::string_view options(it == close ? "" : &*it, std::size_t(close - it));
  if (options.empty()) {
    chosen = false;
  } else if (options == word) {
    chosen = true;
  } else {
    throw fmt::format_error("torva: unknown format option");
  }
  return close;
}

// Accepts only empty format options.
constexpr auto ParseEmpty(fmt::format_parse_context& ctx) {
  auto it = ctx.begin();
  if (it != ctx.end() && *it != '}') throw fmt::format_error("torva: unknown format option");
  return it;
}

}  // namespace torva::fmt_detail

template <>
struct fmt::formatter<torva::TDate> {
  bool iso = false;
  constexpr auto parse(format_parse_context& ctx) {
    return torva::fmt_detail::ParseWord(ctx, "iso", iso);
  }
  template <class FormatContext>
  auto format(const torva::TDate& date, FormatContext& ctx) const {
    const std::string text = iso ? date.AsIso() : date.AsString();
    return fmt::format_to(ctx.out(), "{}", text);
  }
};

template <>
struct fmt::formatter<torva::TTime> {
  bool iso = false;
  constexpr auto parse(format_parse_context& ctx) {
    return torva::fmt_detail::ParseWord(ctx, "iso", iso);
  }
  template <class FormatContext>
  auto format(const torva::TTime& time, FormatContext& ctx) const {
    const std::string text = iso ? time.AsIso() : time.AsString();
    return fmt::format_to(ctx.out(), "{}", text);
  }
};

template <>
struct fmt::formatter<torva::TFileName> {
  bool canonical = false;
  constexpr auto parse(format_parse_context& ctx) {
    return torva::fmt_detail::ParseWord(ctx, "canonical", canonical);
  }
  template <class FormatContext>
  auto format(const torva::TFileName& name, FormatContext& ctx) const {
    const std::string text =
        canonical ? name.Canonical(false) : name.GetParts(torva::TFileName::AllParts);
    return fmt::format_to(ctx.out(), "{}", text);
  }
};

template <>
struct fmt::formatter<torva::TPoint> {
  constexpr auto parse(format_parse_context& ctx) { return torva::fmt_detail::ParseEmpty(ctx); }
  template <class FormatContext>
  auto format(const torva::TPoint& p, FormatContext& ctx) const {
    return fmt::format_to(ctx.out(), "({},{})", p.x, p.y);
  }
};

template <>
struct fmt::formatter<torva::TSize> {
  constexpr auto parse(format_parse_context& ctx) { return torva::fmt_detail::ParseEmpty(ctx); }
  template <class FormatContext>
  auto format(const torva::TSize& s, FormatContext& ctx) const {
    return fmt::format_to(ctx.out(), "({}x{})", s.cx, s.cy);
  }
};

template <>
struct fmt::formatter<torva::TRect> {
  constexpr auto parse(format_parse_context& ctx) { return torva::fmt_detail::ParseEmpty(ctx); }
  template <class FormatContext>
  auto format(const torva::TRect& r, FormatContext& ctx) const {
    return fmt::format_to(ctx.out(), "({},{}-{},{})", r.left, r.top, r.right, r.bottom);
  }
};

template <>
struct fmt::formatter<torva::TPointL> {
  constexpr auto parse(format_parse_context& ctx) { return torva::fmt_detail::ParseEmpty(ctx); }
  template <class FormatContext>
  auto format(const torva::TPointL& p, FormatContext& ctx) const {
    return fmt::format_to(ctx.out(), "({},{})", p.x, p.y);
  }
};

template <>
struct fmt::formatter<torva::TPointF> {
  constexpr auto parse(format_parse_context& ctx) { return torva::fmt_detail::ParseEmpty(ctx); }
  template <class FormatContext>
  auto format(const torva::TPointF& p, FormatContext& ctx) const {
    // "{:g}" is the stream's default: six significant digits.
    return fmt::format_to(ctx.out(), "({:g},{:g})", double(p.x), double(p.y));
  }
};

#endif  // C++17
#endif  // TORVA_FMT_H
