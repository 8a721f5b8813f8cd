// SPDX-License-Identifier: MIT
// torva-inspect: shows what a persistent stream file holds, and converts it to JSON and back.
//
//   torva-inspect [--layout LAYOUT] FILE           outline of the stream
//   torva-inspect [--layout LAYOUT] --json FILE    the stream as JSON, on standard output
//   torva-inspect [--layout LAYOUT] --summary FILE one line: objects by class, nesting, bytes
//   torva-inspect [--layout LAYOUT] --dot FILE     the object graph in Graphviz's DOT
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
// offset and the bytes left follow). No input is read past 4 GiB; a FIFO waits for its writer. The
// outline, the summary, the graph and the JSON are written as the stream is decoded, without
// holding its content;
// --encode builds the JSON's document and the model in memory.
#include <torva/cmdline.h>
#include <torva/version.h>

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
    "usage: torva-inspect [--layout LAYOUT] [--json | --summary | --dot] FILE\n"
    "       torva-inspect --layout LAYOUT --encode JSON OUT\n"
    "       torva-inspect --version\n"
    "Shows the header and records of a persistent stream file; with --json writes them as JSON;\n"
    "with --summary prints one line of counts, with --dot the object graph for Graphviz;\n"
    "with --encode writes such JSON back as a stream file. The layout tells what each class's\n"
    "data holds (see the README); without one, the first record's prefix is decoded and the rest\n"
    "shown as bytes. \"-\" is standard input or output; \"--\" ends the options.\n"
    "No input is read past 4 GiB. Exit codes: 0 done, 1 damaged stream, 2 usage, layout or JSON\n"
    "fault, 3 file fault, 4 the layout does not fit a record. See torva-inspect(1).\n";

struct Options {
  bool json = false;
  bool summary = false;
  bool dot = false;
  bool encode = false;
  bool help = false;
  bool version = false;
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

// The whole run; main catches what escapes it.
int Run(int argc, char** argv) {
  Options options;
  const OptionSpec* pending = nullptr;
  bool only_files = false;
  std::string error;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (pending != nullptr) {
      pending->apply(options, arg);
      pending = nullptr;
    } else if (!only_files && arg == "--") {
      only_files = true;
    } else if (!only_files && arg.size() > 1 && arg[0] == '-') {
      if (!ParseOption(arg, pending, options, error)) return Fail(kUsage, error, kUsageText);
    } else {
      options.files.push_back(arg);  // after "--", every argument is a file
    }
  }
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

  int failure = kDone;
  streamtool::Layout layout;
  const bool has_layout = !options.layout.empty();
  if (has_layout) {
    std::string text;
    if (!Read(options.layout, text, failure)) return failure;
    if (!layout.Parse(text, error)) return Fail(kUsage, options.layout + ": " + error);
  }

  if (options.encode) return EncodeFile(options, has_layout ? &layout : nullptr);
  std::string bytes;
  if (!Read(options.files[0], bytes, failure)) return failure;
  streamtool::Damage damage;
  const streamtool::Layout* used = has_layout ? &layout : nullptr;
  if (options.json) {
    streamtool::WriteJson(bytes, used, std::cout, damage);
  } else if (options.dot) {
    streamtool::WriteDot(bytes, used, std::cout, damage);
  } else if (options.summary) {
    streamtool::WriteSummary(bytes, used, std::cout, damage);
  } else {
    streamtool::WriteOutline(bytes, used, std::cout, damage);
  }
  std::cout.flush();
  if (damage.misfit) {
    return Fail(kLayoutMisfit, options.files[0] + ": " + damage.what);
  }
  if (damage.found) {
    return Fail(kDamaged, options.files[0] + ": damaged at byte " + std::to_string(damage.offset) +
                              ": " + damage.what);
  }
  return kDone;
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
