// torva-inspect: shows what a persistent stream file holds, and converts it to JSON and back.
//
//   torva-inspect [--layout LAYOUT] FILE           outline of the stream
//   torva-inspect [--layout LAYOUT] --json FILE    the stream as JSON, on standard output
//   torva-inspect --layout LAYOUT --encode JSON OUT
//                                                  the JSON written back as a stream file
//
// Options are the arguments that begin with '-'; each is split into its option name and value by
// TCmdLine (so "--layout=shapes.layout" works as well as "--layout shapes.layout", the latter for
// file names with a '/', which TCmdLine reads as an option mark). Every other argument is a file
// name, taken as it stands.
//
// Exit codes: 0 done; 1 the stream is damaged (what came before the damage is still shown, and
// where it lies and what is wrong goes to standard error); 2 a usage, layout or JSON fault;
// 3 a file could not be read or written.
#include <torva/cmdline.h>
#include <torva/version.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "convert.h"
#include "decoder.h"
#include "encoder.h"
#include "layout.h"

namespace {

using torva::TCmdLine;
namespace inspect = torva::inspect;

constexpr int kDone = 0;
constexpr int kDamaged = 1;
constexpr int kUsage = 2;
constexpr int kFileFault = 3;

const char kUsageText[] =
    "usage: torva-inspect [--layout LAYOUT] [--json] FILE\n"
    "       torva-inspect --layout LAYOUT --encode JSON OUT\n"
    "       torva-inspect --version\n"
    "Shows the header and records of a persistent stream file; with --json writes them as JSON;\n"
    "with --encode writes such JSON back as a stream file. The layout tells what each class's\n"
    "data holds (see the README); without one, the first record's prefix is decoded and the rest\n"
    "shown as bytes.\n";

struct Options {
  bool json = false;
  bool encode = false;
  bool help = false;
  std::string layout;
  std::vector<std::string> files;
};

// One option argument, such as "--json" or "--layout=x": TCmdLine gives its option word and
// an optional value. The option word keeps the second '-' of "--name".
bool ParseOption(const std::string& arg, std::vector<std::string>& pending_value_for,
                 Options& options, std::string& error) {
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
  if (name == "json" || name == "encode" || name == "help" || name == "h") {
    if (has_value) {
      error = "option --" + name + " takes no value";
      return false;
    }
    if (name == "json") options.json = true;
    if (name == "encode") options.encode = true;
    if (name == "help" || name == "h") options.help = true;
    return true;
  }
  if (name == "layout") {
    if (has_value) {
      options.layout = value;
    } else {
      pending_value_for.push_back("layout");
    }
    return true;
  }
  error = "unknown option '" + arg + "'";
  return false;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

int Fail(int code, const std::string& message) {
  std::cerr << "torva-inspect: " << message << "\n";
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> pending;
  std::string error;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--version" && pending.empty()) {
      std::cout << "torva-inspect " TORVA_VERSION "\n";
      return kDone;
    }
    if (!pending.empty()) {
      options.layout = arg;
      pending.clear();
    } else if (arg.size() > 1 && arg[0] == '-') {
      if (!ParseOption(arg, pending, options, error))
        return Fail(kUsage, error + "\n" + kUsageText);
    } else {
      options.files.push_back(arg);
    }
  }
  if (options.help) {
    std::cout << kUsageText;
    return kDone;
  }
  if (!pending.empty()) return Fail(kUsage, "option --layout needs a file name");
  const std::size_t files_wanted = options.encode ? 2 : 1;
  if (options.files.size() != files_wanted || (options.encode && options.json)) {
    return Fail(kUsage, std::string("wrong arguments\n") + kUsageText);
  }

  inspect::Layout layout;
  const bool has_layout = !options.layout.empty();
  if (has_layout) {
    std::string text;
    if (!ReadFile(options.layout, text)) return Fail(kFileFault, "cannot read " + options.layout);
    if (!layout.Parse(text, error)) return Fail(kUsage, options.layout + ": " + error);
  }

  if (options.encode) {
    std::string text;
    if (!ReadFile(options.files[0], text))
      return Fail(kFileFault, "cannot read " + options.files[0]);
    inspect::Json json = inspect::Json::parse(text, nullptr, false);
    if (json.is_discarded()) return Fail(kUsage, options.files[0] + ": not valid JSON");
    inspect::Stream stream;
    if (!inspect::FromJson(json, has_layout ? &layout : nullptr, stream, error)) {
      return Fail(kUsage, options.files[0] + ": " + error);
    }
    std::string bytes;
    if (!inspect::Encode(stream, bytes, error))
      return Fail(kUsage, options.files[0] + ": " + error);
    if (!WriteFile(options.files[1], bytes))
      return Fail(kFileFault, "cannot write " + options.files[1]);
    return kDone;
  }

  std::string bytes;
  if (!ReadFile(options.files[0], bytes))
    return Fail(kFileFault, "cannot read " + options.files[0]);
  inspect::Stream stream;
  inspect::Damage damage;
  inspect::Decode(bytes, has_layout ? &layout : nullptr, stream, damage);
  if (options.json) {
    std::cout << inspect::ToJson(stream, damage).dump(2) << "\n";
  } else {
    inspect::WriteOutline(stream, std::cout);
  }
  std::cout.flush();
  if (damage.found) {
    return Fail(kDamaged, options.files[0] + ": damaged at byte " + std::to_string(damage.offset) +
                              ": " + damage.what);
  }
  return kDone;
}
