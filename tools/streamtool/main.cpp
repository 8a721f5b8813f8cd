// SPDX-License-Identifier: MIT
// torva-inspect: shows what a persistent stream file holds, and converts it to JSON and back.
//
//   torva-inspect [--layout LAYOUT] FILE           outline of the stream
//   torva-inspect [--layout LAYOUT] --json FILE    the stream as JSON, on standard output
//   torva-inspect [--layout LAYOUT] --summary FILE one line: objects by class, nesting, bytes
//   torva-inspect [--layout LAYOUT] --dot [--max-objects N | --classes] FILE
//                                                  the object graph (its first N objects) or the
//                                                  class graph in Graphviz's DOT
//   torva-inspect --layout LAYOUT --encode JSON OUT
//                                                  the JSON written back as a stream file
//
// Options are the arguments that begin with '-'; each is split into its option name and value by
// TCmdLine (so "--layout=shapes.layout" works as well as "--layout shapes.layout", the latter for
// file names with a '/', which TCmdLine reads as an option mark). Every other argument is a file
// name, taken as it stands, and so is every argument after "--". A file name "-" is standard
// input (FILE, JSON, LAYOUT) or standard output (OUT). The manual page is torva-inspect(1).
//
// Exit codes: 0 done; 1 the stream is damaged (what came before the damage is still shown, and
// where it lies and what is wrong goes to standard error); 2 a usage, layout or JSON fault;
// 3 a file could not be read or written (the system's reason follows the name); 4 the layout does
// not fit a record (its fields do not end at the record's end mark: the record's number, class,
// offset and the bytes left follow), or, with --strict, decoding stopped at a class or class
// version that the layout does not describe (said on standard error in any case). No input is read
// past 4 GiB; a FIFO waits for its writer. The outline, the summary, the graph and the JSON are
// written as the stream is decoded, without holding its content;
// --encode builds the JSON's document and the model in memory.
#include <torva/cmdline.h>
#include <torva/version.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "convert.h"
#include "decoder.h"
#include "dot.h"
#include "encoder.h"
#include "files.h"
#include "json_out.h"
#include "json_where.h"
#include "layout.h"
#include "outline.h"
#include "printable.h"

namespace {

using torva::TCmdLine;
namespace streamtool = torva::streamtool;

constexpr int kDone = 0;
constexpr int kDamaged = 1;
constexpr int kUsage = 2;
constexpr int kFileFault = 3;
constexpr int kLayoutMisfit = 4;

const char kUsageText[] =
    "usage: torva-inspect [--layout LAYOUT] [--strict] [--json | --summary] FILE\n"
    "       torva-inspect [--layout LAYOUT] [--strict] --dot [--max-objects N | --classes] FILE\n"
    "       torva-inspect --layout LAYOUT --encode JSON OUT\n"
    "       torva-inspect --version\n"
    "Shows the header and records of a persistent stream file; with --json writes them as JSON;\n"
    "with --summary prints one line of counts; with --dot the graph of the first objects (100,\n"
    "or N) for Graphviz, with --classes the graph of the classes; with --encode writes such JSON\n"
    "back as a stream file. The layout tells what each class's data holds; without one, the\n"
    "first record's prefix is decoded and the rest shown as bytes. A class or class version that\n"
    "the layout does not describe stops decoding (said on standard error; --strict makes it exit\n"
    "4). \"-\" is standard input or output; \"--\" ends the options. No input is read past 4 GiB.\n"
    "Exit codes: 0 done, 1 damaged stream, 2 usage, layout or JSON fault, 3 file fault, 4 the\n"
    "layout does not fit a record (or, with --strict, does not describe one).\n"
    "The manual, with the layout language: man torva-inspect\n";

struct Options {
  bool json = false;
  bool summary = false;
  bool dot = false;
  bool encode = false;
  bool help = false;
  bool version = false;
  bool strict = false;
  bool classes = false;
  std::string max_objects;  // as given; empty: the default
  std::string layout;
  std::vector<std::string> files;
};

// The options, a row each: adding one is a row here and its use in main.
struct OptionSpec {
  const char* name;  // without the leading "--"
  bool takes_value;
  void (*apply)(Options& options, const std::string& value);
};

const OptionSpec kOptions[] = {
    {"json", false, [](Options& o, const std::string&) { o.json = true; }},
    {"summary", false, [](Options& o, const std::string&) { o.summary = true; }},
    {"dot", false, [](Options& o, const std::string&) { o.dot = true; }},
    {"encode", false, [](Options& o, const std::string&) { o.encode = true; }},
    {"help", false, [](Options& o, const std::string&) { o.help = true; }},
    {"h", false, [](Options& o, const std::string&) { o.help = true; }},
    {"version", false, [](Options& o, const std::string&) { o.version = true; }},
    {"strict", false, [](Options& o, const std::string&) { o.strict = true; }},
    {"classes", false, [](Options& o, const std::string&) { o.classes = true; }},
    {"max-objects", true, [](Options& o, const std::string& value) { o.max_objects = value; }},
    {"layout", true, [](Options& o, const std::string& value) { o.layout = value; }},
};

// One option argument, such as "--json" or "--layout=x": TCmdLine gives its option word and
// an optional value. The option word keeps the second '-' of "--name". An option that takes a
// value and has none here leaves `pending` set: the next argument is its value.
bool ParseOption(const std::string& arg, const OptionSpec*& pending, Options& options,
                 std::string& error) {
  TCmdLine line(arg.c_str());
  if (line.NextToken() != TCmdLine::OptionToken) {
    error = "bad option '" + arg + "'";
    return false;
  }
  std::string name(line.Token, line.TokenLen);
  if (!name.empty() && name[0] == '-') name.erase(0, 1);
  std::string value;
  bool has_value = false;
  if (line.NextToken() == TCmdLine::ValueToken) {
    value.assign(line.Token, line.TokenLen);
    has_value = true;
    // Whatever follows (a '/' in a file name, say) belongs to the value as well.
    value += std::string(line.Token + line.TokenLen);
  }
  for (const OptionSpec& row : kOptions) {
    if (name != row.name) continue;
    if (has_value && !row.takes_value) {
      error = "option --" + name + " takes no value";
      return false;
    }
    if (row.takes_value && !has_value) {
      pending = &row;
    } else {
      row.apply(options, value);
    }
    return true;
  }
  error = "unknown option '" + arg + "'";
  return false;
}

// The message may quote file names, layout or JSON text: its control characters are escaped.
int Fail(int code, const std::string& message, const char* usage = "") {
  std::cerr << "torva-inspect: " << streamtool::Escaped(message) << "\n" << usage;
  return code;
}

// Reads an input file, or says why it cannot: false with `failure` set to the exit code.
bool Read(const std::string& path, std::string& bytes, int& failure) {
  std::string reason;
  if (streamtool::ReadInput(path, streamtool::kInputLimit, bytes, reason)) return true;
  failure = Fail(kFileFault, "cannot read " + path + ": " + reason);
  return false;
}

// A fault in the JSON of --encode, with the byte offset of the value it is about.
int JsonFault(const std::string& name, std::size_t offset, const std::string& what) {
  return Fail(kUsage, name + ": at byte " + std::to_string(offset) + ": " + what);
}

// Parses the JSON of --encode. A syntax fault, a number out of range (1e400) and a key given
// twice in one object (which the document would keep only once) are faults that name the byte.
bool ParseJson(const std::string& name, const std::string& text, streamtool::Json& json,
               int& failure) {
  try {
    json = streamtool::Json::parse(text);
  } catch (const streamtool::Json::parse_error& e) {
    // e.byte counts from 1 and names the byte at which parsing stopped.
    const std::size_t offset = e.byte > 0 ? e.byte - 1 : 0;
    failure =
        Fail(kUsage, name + ": not valid JSON at byte " + std::to_string(offset) + ": " + e.what());
    return false;
  } catch (const streamtool::Json::out_of_range&) {
    // Only a number can be out of range while parsing; the walk below names it.
  }
  std::string path, what;
  std::size_t offset = 0;
  if (!streamtool::CheckJsonText(text, path, offset, what)) {
    failure = JsonFault(name, offset, (path.empty() ? "" : path + ": ") + what);
    return false;
  }
  return true;
}

// --encode: the JSON file back to a stream file. Nothing is written unless all of it is sound.
int EncodeFile(const Options& options, const streamtool::Layout* layout) {
  const std::string& name = options.files[0];
  int failure = kDone;
  std::string text;
  if (!Read(name, text, failure)) return failure;
  streamtool::Json json;
  if (!ParseJson(name, text, json, failure)) return failure;
  streamtool::Stream stream;
  std::string error;
  if (!streamtool::FromJson(json, layout, stream, error)) {
    return JsonFault(name, streamtool::OffsetOfPath(text, streamtool::PathOfFault(error)), error);
  }
  std::string bytes;
  if (!streamtool::Encode(stream, bytes, error)) return Fail(kUsage, name + ": " + error);
  if (!streamtool::WriteOutput(options.files[1], bytes, error)) {
    return Fail(kFileFault, "cannot write " + options.files[1] + ": " + error);
  }
  return kDone;
}

// The value of --max-objects: a decimal count of 1 up to the 2^32 - 1 objects a stream numbers.
bool ParseMaxObjects(const std::string& text, std::size_t& count) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0 || n > UINT32_MAX) return false;
  count = static_cast<std::size_t>(n);
  return true;
}

// What --dot draws; false with `error` set when the options do not go together.
bool DotOptionsOf(const Options& options, streamtool::DotOptions& dot, std::string& error) {
  if (!options.dot && (options.classes || !options.max_objects.empty())) {
    error = "--classes and --max-objects go with --dot";
    return false;
  }
  if (options.classes && !options.max_objects.empty()) {
    error = "--max-objects limits the object graph, which --classes does not draw";
    return false;
  }
  if (!options.max_objects.empty() && !ParseMaxObjects(options.max_objects, dot.max_objects)) {
    error = "--max-objects takes a count of 1 to " + std::to_string(UINT32_MAX) + ", not '" +
            options.max_objects + "'";
    return false;
  }
  dot.classes = options.classes;
  return true;
}

// Sorts the arguments into options and file names. An option that takes a value and ends the
// line without one is left in `pending`.
bool ParseArguments(int argc, char** argv, Options& options, const OptionSpec*& pending,
                    std::string& error) {
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (pending != nullptr) {
      pending->apply(options, arg);
      pending = nullptr;
    } else if (!only_files && arg == "--") {
      only_files = true;
    } else if (!only_files && arg.size() > 1 && arg[0] == '-') {
      if (!ParseOption(arg, pending, options, error)) return false;
    } else {
      options.files.push_back(arg);  // after "--", every argument is a file
    }
  }
  return true;
}

// The exit code for how decoding ended, with its message on standard error.
int ExitFor(const Options& options, const streamtool::Damage& damage) {
  if (damage.misfit) {
    return Fail(kLayoutMisfit, options.files[0] + ": " + damage.what);
  }
  if (damage.found) {
    return Fail(kDamaged, options.files[0] + ": damaged at byte " + std::to_string(damage.offset) +
                              ": " + damage.what);
  }
  if (damage.undescribed) {
    // Not damage: what the layout describes is shown and the rest kept as bytes. Said here, since
    // only the summary line shows it otherwise; --strict makes it a fault for scripts.
    Fail(kDone, options.files[0] + ": " + damage.stop);
    return options.strict ? kLayoutMisfit : kDone;
  }
  return kDone;
}

// The outline, the JSON, the summary or the graph of FILE.
int DecodeFile(const Options& options, const streamtool::Layout* layout,
               const streamtool::DotOptions& dot) {
  int failure = kDone;
  std::string bytes;
  if (!Read(options.files[0], bytes, failure)) return failure;
  streamtool::Damage damage;
  if (options.json) {
    streamtool::WriteJson(bytes, layout, std::cout, damage);
  } else if (options.dot) {
    streamtool::WriteDot(bytes, layout, std::cout, damage, dot);
  } else if (options.summary) {
    streamtool::WriteSummary(bytes, layout, std::cout, damage);
  } else {
    streamtool::WriteOutline(bytes, layout, std::cout, damage);
  }
  std::cout.flush();
  return ExitFor(options, damage);
}

// The whole run; main catches what escapes it.
int Run(int argc, char** argv) {
  Options options;
  const OptionSpec* pending = nullptr;
  std::string error;
  if (!ParseArguments(argc, argv, options, pending, error)) return Fail(kUsage, error, kUsageText);
  if (options.help) {
    std::cout << kUsageText;
    return kDone;
  }
  if (options.version) {
    std::cout << "torva-inspect " TORVA_VERSION "\n";
    return kDone;
  }
  if (pending != nullptr) {
    return Fail(kUsage, std::string("option --") + pending->name + " needs a value");
  }
  const std::size_t files_wanted = options.encode ? 2 : 1;
  const int outputs =
      int{options.json} + int{options.encode} + int{options.summary} + int{options.dot};
  if (options.files.size() != files_wanted || outputs > 1) {
    return Fail(kUsage, "wrong arguments", kUsageText);
  }
  streamtool::DotOptions dot;
  if (!DotOptionsOf(options, dot, error)) return Fail(kUsage, error, kUsageText);

  streamtool::Layout layout;
  const bool has_layout = !options.layout.empty();
  if (has_layout) {
    int failure = kDone;
    std::string text;
    if (!Read(options.layout, text, failure)) return failure;
    if (!layout.Parse(text, error)) return Fail(kUsage, options.layout + ": " + error);
  }
  const streamtool::Layout* used = has_layout ? &layout : nullptr;
  return options.encode ? EncodeFile(options, used) : DecodeFile(options, used, dot);
}

}  // namespace

// Nothing escapes: a fault no step reports itself (memory that ran out, say) is a file fault.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Fail(kFileFault, e.what());
  } catch (...) {
    return Fail(kFileFault, "unexpected failure");
  }
}
