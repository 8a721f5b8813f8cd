// SPDX-License-Identifier: MIT
// Formatting with {fmt}: formatters for dates, times, geometry, file names and resource ids.
//
// Header-only and opt-in: include it in a program that uses {fmt} and link that program with
// fmt; the library itself neither includes nor links it. Written for {fmt} 9 and 10 (their
// public formatter interface) and tested with 9.1 (Debian's libfmt-dev); older versions stop
// the build with a message.
//
//   #include <torva/fmt.h>
//   fmt::print("{}\n", torva::TDate(25, 12, 1995));            // "December 25, 1995"
//   fmt::print("{:%Y-%m-%d}\n", torva::TDate(25, 12, 1995));   // "1995-12-25"
//   fmt::print("[{:>12iso}]\n", torva::TDate(25, 12, 1995));   // "[  1995-12-25]"
//   fmt::print("{:%H:%M %Z}\n", time);                         // "19:00 CET" (local time)
//   fmt::print("{}\n", torva::TFileName("C:\\dir\\a.txt"));    // "C:/dir/a.txt"
//
// Every format has the form  [[fill]align][width][.precision][form]  where fill, align (< ^ >)
// and width (a number, or {}, {n} or {name} for an argument) pad the whole text as {fmt} pads a
// string (left-aligned by default). Precision is taken only by TPointF; elsewhere it is an error.
// The forms, by type:
//   TDate      {}     AsString(), the library-wide print format
//              iso    AsIso(), "1995-12-25"
//              %...   the conversions of {fmt}'s std::tm formatter ({:%Y-%m-%d}, {:%A %d %B},
//                     {:%F}); those of a time of day or a zone (%H %I %M %S %p %R %T %X %r %c
//                     %z %Z) are errors. The invalid date prints the empty text.
//   TTime      {}     AsString(), "[date ]h:mm:ss am|pm" in local time
//              iso    AsIso(), in GMT
//              %...   every conversion of {fmt}'s std::tm formatter, in the library's local
//                     time, the same time AsString() and Hour() give: the C library's zone (TZ)
//                     with the built-in daylight rule, or the zone database after
//                     TTime::UseZoneDatabase(true). %z is that time's offset from GMT, %Z the
//                     C library's name for the zone's standard or daylight time (tzname). The
//                     invalid time prints the empty text.
//   TPoint, TSize, TRect, TPointL
//              {}     "(x,y)", "(cxxcy)", "(left,top-right,bottom)", as their stream forms
//   TPointF    {}     "(x,y)" with six significant digits, as the stream prints it;
//                     .n gives n significant digits ({:.3} prints (0.333,1))
//   TFileName  {}     GetParts(AllParts) with every separator a slash: "/home/u/a.txt",
//                     "C:/dir/a.txt", "//server/share/a.txt"
//              backslash  the same with every separator a backslash: "C:\dir\a.txt"
//              canonical  Canonical(false), the Linux path the file operations act on, with
//                     slashes (a name without one, such as a UNC name, as the default form)
//   TResId     {}     as its stream operator prints it: the number ("5") or the name
// Anything else is a fmt::format_error.
//
// warning: the default date and time forms read the library-wide print settings
// (TDate::PrintOption, TTime::PrintDateFlag), which are not locked.
#ifndef TORVA_FMT_H
#define TORVA_FMT_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <torva/date.h>
#include <torva/droplet.h>
#include <torva/filename.h>
#include <torva/geometry.h>
#include <torva/time.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#if FMT_VERSION < 90000
#error "torva/fmt.h needs {fmt} 9 or later"
#endif

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <type_traits>

namespace torva::detail {

// Fill, align, width and precision: the part of a format before the form, kept in {fmt}'s own
// syntax so that the text is padded by {fmt}'s string formatter. A width or precision given as
// an argument ({} or {n}) is looked up when the value is formatted.
class Padding {
  // A width or precision given as an argument, by index or by name.
  struct Argument {
    bool used = false;
    int index = 0;
    std::string_view name;
  };

 public:
  // Reads [[fill]align][width][.precision] from the start of `options` and returns the rest;
  // a precision is an error unless `precisionAllowed`.
  std::string_view Parse(fmt::format_parse_context& ctx, std::string_view options,
                         bool precisionAllowed) {
    std::size_t at = 0;
    // A fill is one UTF-8 character before an alignment; an alignment may also come alone.
    const std::size_t fillSize = options.empty() ? 0 : CharacterSize(options[0]);
    if (fillSize < options.size() && IsAlign(options[fillSize])) {
      if (options[0] == '{' || options[0] == '}') throw fmt::format_error("torva: invalid fill");
      fill_ = std::string(options.substr(0, fillSize));
      align_ = options[fillSize];
      at = fillSize + 1;
    } else if (!options.empty() && IsAlign(options[0])) {
      align_ = options[0];
      at = 1;
    }
    at = ReadCount(ctx, options, at, width_, widthArg_);
    if (at < options.size() && options[at] == '.') {
      if (!precisionAllowed) throw fmt::format_error("torva: precision not allowed for this type");
      const std::size_t digits = at + 1;
      at = ReadCount(ctx, options, digits, precision_, precisionArg_);
      if (at == digits) throw fmt::format_error("torva: missing precision");
    }
    return options.substr(at);
  }

  // The precision, or -1 when none was given.
  template <class FormatContext>
  int Precision(FormatContext& ctx) const {
    return precisionArg_.used ? Value(ctx, precisionArg_) : precision_;
  }

  // Writes `text` padded to the width.
  template <class FormatContext>
  auto Write(std::string_view text, FormatContext& ctx) const {
    const int width = widthArg_.used ? Value(ctx, widthArg_) : width_;
    if (width <= 0) return std::copy(text.begin(), text.end(), ctx.out());
    std::string options = "{:" + fill_;
    if (align_ != 0) options += align_;
    options += std::to_string(width) + "}";
    return fmt::format_to(ctx.out(), fmt::runtime(options), text);
  }

 private:
  static constexpr bool IsAlign(char c) { return c == '<' || c == '^' || c == '>'; }
  static constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static constexpr bool IsNameStart(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  static constexpr bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
  static std::size_t CharacterSize(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    return byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  }

  // A decimal count, or {}, {n} or {name} naming the argument that holds it.
  static std::size_t ReadCount(fmt::format_parse_context& ctx, std::string_view options,
                               std::size_t at, int& value, Argument& argument) {
    if (at < options.size() && options[at] == '{') {
      const std::size_t close = options.find('}', at);
      if (close == std::string_view::npos) throw fmt::format_error("torva: missing '}'");
      const std::string_view id = options.substr(at + 1, close - at - 1);
      argument.used = true;
      if (id.empty()) {
        argument.index = ctx.next_arg_id();
      } else if (std::all_of(id.begin(), id.end(), IsDigit)) {
        if (id.size() > 6) throw fmt::format_error("torva: argument id too big");
        argument.index = 0;
        for (const char digit : id) argument.index = argument.index * 10 + (digit - '0');
        ctx.check_arg_id(argument.index);
      } else if (IsNameStart(id[0]) && std::all_of(id.begin(), id.end(), IsNameChar)) {
        argument.name = id;
        ctx.check_arg_id(fmt::string_view(id.data(), id.size()));
      } else {
        throw fmt::format_error("torva: invalid dynamic width or precision");
      }
      return close + 1;
    }
    if (at < options.size() && options[at] == '0' && at + 1 < options.size() &&
        IsDigit(options[at + 1])) {
      throw fmt::format_error("torva: zero padding is for numbers");
    }
    if (at < options.size() && IsDigit(options[at])) value = 0;
    for (; at < options.size() && IsDigit(options[at]); ++at) {
      if (value > 100000000) throw fmt::format_error("torva: number is too big");
      value = value * 10 + (options[at] - '0');
    }
    return at;
  }

  // The value of the non-negative integer argument `argument`.
  template <class FormatContext>
  static int Value(FormatContext& ctx, const Argument& argument) {
    return fmt::visit_format_arg(
        [](auto value) -> int {
          using Value = decltype(value);
          if constexpr (std::is_integral_v<Value> && !std::is_same_v<Value, bool>) {
            if constexpr (std::is_signed_v<Value>) {
              if (value < 0) throw fmt::format_error("torva: negative width or precision");
            }
            if (static_cast<unsigned long long>(value) > 0x7FFFFFFFull) {
              throw fmt::format_error("torva: width or precision out of range");
            }
            return static_cast<int>(value);
          } else {
            throw fmt::format_error("torva: width or precision is not an integer");
          }
        },
        argument.name.empty()
            ? ctx.arg(argument.index)
            : ctx.arg(fmt::string_view(argument.name.data(), argument.name.size())));
  }

  std::string fill_;
  char align_ = 0;
  int width_ = 0;
  Argument widthArg_;
  int precision_ = -1;
  Argument precisionArg_;
};

// The options of a format: everything up to its closing brace (past a nested {} or {n}).
inline std::string_view Options(fmt::format_parse_context& ctx) {
  const auto begin = ctx.begin();
  auto close = begin;
  for (int depth = 0; close != ctx.end() && (*close != '}' || depth > 0); ++close) {
    if (*close == '{') ++depth;
    if (*close == '}') --depth;
  }
  return {begin == close ? "" : &*begin, static_cast<std::size_t>(close - begin)};
}

// Checks a % form with {fmt}'s std::tm formatter; for a date, rejects the conversions of a time
// of day or a zone. Returns the form.
inline std::string_view ParseChrono(std::string_view form, bool dateOnly) {
  fmt::format_parse_context check(fmt::string_view(form.data(), form.size()));
  fmt::formatter<std::tm> chrono;
  if (chrono.parse(check) != check.end()) throw fmt::format_error("torva: invalid % form");
  if (dateOnly) {
    for (std::size_t i = 0; i + 1 < form.size(); ++i) {
      if (form[i] != '%') continue;
      std::size_t conversion = i + 1;
      if (form[conversion] == 'E' || form[conversion] == 'O') ++conversion;
      if (conversion < form.size() &&
          std::string_view("HIMSpRTXrczZ").find(form[conversion]) != std::string_view::npos) {
        throw fmt::format_error("torva: a date has no time of day or zone");
      }
      i = conversion;
    }
  }
  return form;
}

// `tm` formatted with the % form `form`, as {fmt} formats a std::tm.
inline std::string FormatTm(const std::tm& tm, std::string_view form) {
  std::string options = "{:";
  options.append(form);
  options += '}';
  return fmt::format(fmt::runtime(options), tm);
}

// The fields of the civil day `unixDays` days after 1 January 1970, at 00:00:00; false when the
// C library cannot hold it.
inline bool CivilDay(std::int64_t unixDays, std::int64_t secondOfDay, std::tm& tm) {
  const auto seconds = static_cast<std::time_t>(unixDays * 86400 + secondOfDay);
  return gmtime_r(&seconds, &tm) != nullptr;
}

// A formatter whose forms are fixed words: Parse keeps the padding and returns the word.
struct WordFormatter {
  Padding padding;
  std::string_view word;
  auto ParseWords(fmt::format_parse_context& ctx, std::initializer_list<std::string_view> words,
                  bool precisionAllowed = false) {
    const std::string_view options = Options(ctx);
    word = padding.Parse(ctx, options, precisionAllowed);
    if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) {
      throw fmt::format_error("torva: unknown format option");
    }
    return ctx.begin() + options.size();
  }
};

}  // namespace torva::detail

template <>
struct fmt::formatter<torva::TDate> : torva::detail::WordFormatter {
  auto parse(format_parse_context& ctx) {
    const std::string_view options = torva::detail::Options(ctx);
    word = padding.Parse(ctx, options, false);
    if (!word.empty() && word[0] == '%') {
      torva::detail::ParseChrono(word, true);
    } else if (!word.empty() && word != "iso") {
      throw fmt::format_error("torva: unknown format option");
    }
    return ctx.begin() + options.size();
  }
  template <class FormatContext>
  auto format(const torva::TDate& date, FormatContext& ctx) const {
    std::string text;
    if (word.empty()) {
      text = date.AsString();
    } else if (word == "iso") {
      text = date.AsIso();
    } else if (std::tm tm{};
               date.IsValid() &&
               torva::detail::CivilDay(
                   std::int64_t{date.GetDayNumber()} - torva::TDate::UnixEpochDayNumber, 0, tm)) {
      text = torva::detail::FormatTm(tm, word);
    }
    return padding.Write(text, ctx);
  }
};

template <>
struct fmt::formatter<torva::TTime> : torva::detail::WordFormatter {
  auto parse(format_parse_context& ctx) {
    const std::string_view options = torva::detail::Options(ctx);
    word = padding.Parse(ctx, options, false);
    if (!word.empty() && word[0] == '%') {
      torva::detail::ParseChrono(word, false);
    } else if (!word.empty() && word != "iso") {
      throw fmt::format_error("torva: unknown format option");
    }
    return ctx.begin() + options.size();
  }
  template <class FormatContext>
  auto format(const torva::TTime& time, FormatContext& ctx) const {
    std::string text;
    if (word.empty()) {
      text = time.AsString();
    } else if (word == "iso") {
      text = time.AsIso();
    } else if (time.IsValid()) {
      // The library's local time: its seconds count less GMT's is the offset.
      const std::int64_t local = time.LocalSecs();
      const std::int64_t unixLocal = local - std::int64_t{torva::TTime::UnixEpochSeconds};
      std::tm tm{};
      if (torva::detail::CivilDay(0, unixLocal, tm)) {
        const bool inDaylight = time.IsDST() != 0;
        tm.tm_isdst = inDaylight ? 1 : 0;
        tm.tm_gmtoff = static_cast<long>(local - std::int64_t{time.GetSeconds()});
        tzset();
        tm.tm_zone = tzname[inDaylight ? 1 : 0];
        text = torva::detail::FormatTm(tm, word);
      }
    }
    return padding.Write(text, ctx);
  }
};

template <>
struct fmt::formatter<torva::TFileName> : torva::detail::WordFormatter {
  auto parse(format_parse_context& ctx) { return ParseWords(ctx, {"backslash", "canonical"}); }
  template <class FormatContext>
  auto format(const torva::TFileName& name, FormatContext& ctx) const {
    std::string text =
        word == "canonical" ? name.Canonical(false) : name.GetParts(torva::TFileName::AllParts);
    // Both characters separate parts: one of them throughout names the same file.
    if (word == "backslash") {
      std::replace(text.begin(), text.end(), '/', '\\');
    } else {
      std::replace(text.begin(), text.end(), '\\', '/');
    }
    return padding.Write(text, ctx);
  }
};

template <>
struct fmt::formatter<torva::TResId> : torva::detail::WordFormatter {
  auto parse(format_parse_context& ctx) { return ParseWords(ctx, {}); }
  template <class FormatContext>
  auto format(const torva::TResId& id, FormatContext& ctx) const {
    if (id.IsString()) return padding.Write(id.GetString(), ctx);
    return padding.Write(std::to_string(id.GetInt()), ctx);
  }
};

template <>
struct fmt::formatter<torva::TPoint> : torva::detail::WordFormatter {
  auto parse(format_parse_context& ctx) { return ParseWords(ctx, {}); }
  template <class FormatContext>
  auto format(const torva::TPoint& p, FormatContext& ctx) const {
    return padding.Write(fmt::format("({},{})", p.x, p.y), ctx);
  }
};

template <>
struct fmt::formatter<torva::TSize> : torva::detail::WordFormatter {
  auto parse(format_parse_context& ctx) { return ParseWords(ctx, {}); }
  template <class FormatContext>
  auto format(const torva::TSize& s, FormatContext& ctx) const {
    return padding.Write(fmt::format("({}x{})", s.cx, s.cy), ctx);
  }
};

template <>
struct fmt::formatter<torva::TRect> : torva::detail::WordFormatter {
  auto parse(format_parse_context& ctx) { return ParseWords(ctx, {}); }
  template <class FormatContext>
  auto format(const torva::TRect& r, FormatContext& ctx) const {
    return padding.Write(fmt::format("({},{}-{},{})", r.left, r.top, r.right, r.bottom), ctx);
  }
};

template <>
struct fmt::formatter<torva::TPointL> : torva::detail::WordFormatter {
  auto parse(format_parse_context& ctx) { return ParseWords(ctx, {}); }
  template <class FormatContext>
  auto format(const torva::TPointL& p, FormatContext& ctx) const {
    return padding.Write(fmt::format("({},{})", p.x, p.y), ctx);
  }
};

template <>
struct fmt::formatter<torva::TPointF> : torva::detail::WordFormatter {
  auto parse(format_parse_context& ctx) { return ParseWords(ctx, {}, true); }
  template <class FormatContext>
  auto format(const torva::TPointF& p, FormatContext& ctx) const {
    // "g" with six digits is the stream's default; a precision sets the significant digits,
    // as std::setprecision does for the stream form (0 counts as 1, as there).
    const int digits = padding.Precision(ctx) < 0 ? 6 : std::max(padding.Precision(ctx), 1);
    return padding.Write(fmt::format("({:.{}g},{:.{}g})", double(p.x), digits, double(p.y), digits),
                         ctx);
  }
};

#endif  // C++17
#endif  // TORVA_FMT_H
