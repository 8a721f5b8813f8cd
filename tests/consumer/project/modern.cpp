// SPDX-License-Identifier: MIT
// A program outside the library's tree that uses each standard-library addition once, built
// against an installed copy (with the library's sanitizers in a sanitizer tree). It prints every
// check that fails and exits 1 when one did.
#include <torva/bintree.h>
#include <torva/date.h>
#include <torva/droplet.h>
#include <torva/file.h>
#include <torva/filename.h>
#include <torva/fpstream.h>
#include <torva/geometry.h>
#include <torva/pstream.h>
#include <torva/pstream_std.h>
#include <torva/time.h>
#include <torva/vectors.h>
#if defined(TORVA_CONSUMER_FMT)
#include <torva/fmt.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_set>
#include <variant>
#include <vector>

namespace {

// Failures are counted rather than acted on at once, so a failing check does not stop the ones
// after it; main turns a nonzero count into exit status 1.
int failures = 0;

// Returns nothing, so a caller that goes on to use the checked value has to test it again itself,
// as DatesAndTimes does before it dereferences xmas.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "modern consumer: %s\n", what);
    ++failures;
  }
}

// A streamable class held by shared_ptr and unique_ptr.
class Node : public torva::TStreamableBase {
 public:
  std::int32_t value = 0;
  std::shared_ptr<Node> next;
  std::unique_ptr<Node> own;
};

// Write and Read are two halves of one format: Read has to take the fields in the order Write puts
// them out, or every value after the first mismatch is misread. Read ignores the version argument
// because only version 1 exists here.
class NodeStreamer : public torva::TStreamerOf<Node> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(torva::opstream& os) override { os << obj().value << obj().next << obj().own; }
  void Read(torva::ipstream& is, std::uint32_t) override {
    is >> obj().value >> obj().next >> obj().own;
  }
};

// Checked when compiling: Node has a default constructor and NodeStreamer fits it. Nothing of
// the registration checks is left at run time.
const torva::TStreamableRegistration<Node, NodeStreamer> nodeRegistration("ConsumerNode");

void StandardTypesInStreams() {
  using namespace std::chrono;
  auto shared = std::make_shared<Node>();
  shared->value = 7;
  auto root = std::make_shared<Node>();
  root->value = 1;
  root->next = shared;
  root->own = std::make_unique<Node>();
  root->own->value = 9;
  const std::map<std::string, std::vector<int>> index{{"a", {1, 2}}, {"b", {}}};
  const std::variant<int, std::string> either(std::string("text"));
  const milliseconds interval(1500);
  // The extra 3 nanoseconds make the comparison at the end strict: a stream that kept only micro-
  // or milliseconds would give back an instant that is not equal.
  const system_clock::time_point instant =
      system_clock::time_point(hours(24 * 9125) + nanoseconds(3));

  std::stringbuf bytes;
  {
    // The block destroys the writer before a reader is set up on the same buffer.
    torva::opstream out(&bytes);
    // The shared node is written twice, first through root->next and then by its own pointer. That
    // is what lets the reading side test object identity.
    out << 42 << std::vector<int>{3, 1, 2} << index << std::optional<double>(0.5) << either << root
        << shared << interval << instant;
    Check(out.good(), "writing the standard types");
  }
  torva::ipstream in(&bytes);
  int answer = 0;
  std::vector<int> numbers;
  std::map<std::string, std::vector<int>> indexBack;
  std::optional<double> maybe;
  // A default-constructed variant holds its first alternative, the int 0, so the read has to
  // switch it to the string alternative and not merely assign a value.
  std::variant<int, std::string> eitherBack;
  std::shared_ptr<Node> rootBack;
  std::shared_ptr<Node> sharedBack;
  milliseconds intervalBack{};
  system_clock::time_point instantBack{};
  in >> answer >> numbers >> indexBack >> maybe >> eitherBack >> rootBack >> sharedBack >>
      intervalBack >> instantBack;
  Check(in.good(), "reading the standard types");
  Check(answer == 42, "an int round trip");
  Check(numbers == std::vector<int>({3, 1, 2}), "a vector round trip");
  Check(indexBack == index, "a map round trip");
  // An empty optional compares unequal to 0.5, so this covers presence as well as value. 0.5 is
  // exact in binary, which makes plain equality sound.
  Check(maybe == 0.5, "an optional round trip");
  Check(eitherBack == either, "a variant round trip");
  // The null tests come first so that && stops before a dereference when the graph did not come
  // back.
  Check(rootBack != nullptr && rootBack->value == 1 && rootBack->own != nullptr &&
            rootBack->own->value == 9,
        "a shared_ptr graph with a unique_ptr");
  // The shared_ptr comparison is by address: two separate nodes that both held 7 would fail it.
  Check(rootBack != nullptr && rootBack->next == sharedBack && sharedBack->value == 7,
        "a shared object read twice is one object");
  Check(intervalBack == interval, "a duration round trip");
  Check(instantBack == instant, "a time point round trip");
}

// Writes a good record, alters one letter of the class name in it and reads it back. The
// replacement keeps the name's length, so the rest of the record stays where it was, and the
// reader meets "XonsumerNode", which nothing here registers.
void UnregisteredNamesFail() {
  std::stringbuf bytes;
  {
    torva::opstream out(&bytes);
    out << std::make_shared<Node>();
  }
  // One byte of the class name changed, as damage from outside would.
  std::string damaged = bytes.str();
  const std::size_t at = damaged.find("ConsumerNode");
  Check(at != std::string::npos, "the class name is in the record");
  // Without this return, the assignment below would index the string with npos.
  if (at == std::string::npos) return;
  damaged[at] = 'X';
  std::stringbuf damagedBytes(damaged);
  torva::ipstream in(&damagedBytes);
  // The call changes the setting and returns the old one: false here means that throwing was in
  // force until now, and from here on the stream should fail instead.
  Check(!in.failOnUnregisteredType(true), "throwing is the default");
  std::shared_ptr<Node> node;
  try {
    in >> node;
    Check(in.fail() && node == nullptr, "an unregistered name fails the stream");
  } catch (...) {
    // Catching everything turns an unexpected throw into one counted failure; uncaught, it would
    // end the program before the remaining functions ran.
    Check(false, "an unregistered name throws after failOnUnregisteredType(true)");
  }
}

void DatesAndTimes() {
  const std::optional<torva::TDate> xmas = torva::TDate::ParseIso("1995-12-25");
  Check(xmas.has_value() && *xmas == torva::TDate(25, 12, 1995), "TDate::ParseIso");
  // Everything below needs the parsed date, so an empty result ends the function here, before the
  // zone setting has been touched.
  if (!xmas) return;
  Check(xmas->AsIso() == "1995-12-25", "TDate::AsIso");
  Check(!torva::TDate::ParseIso("1995-12-25 ").has_value(), "a strict date parse");
  const torva::TDate::TYmd parts = xmas->Ymd();
  Check(parts.Year == 1995 && parts.Month == 12 && parts.Day == 25, "TDate::Ymd");
  const torva::TDate::SysDays day = xmas->ToSysDays();
  // 1 January 1995 is day 25 * 365 + 6 leap days = 9131, and 25 December lies 358 days later:
  // 9489.
  Check(day.time_since_epoch().count() == 9489, "TDate to days since 1970");
  Check(torva::TDate::FromSysDays(day) == *xmas, "TDate from days since 1970");

  const std::optional<torva::TTime> evening = torva::TTime::ParseIso("1995-12-25T19:00:09+01:00");
  // 19:00:09 in a zone one hour ahead of GMT is 18:00:09 GMT; the result carries Z, not the offset
  // it was parsed with.
  Check(evening.has_value() && evening->AsIso() == "1995-12-25T18:00:09Z",
        "TTime::ParseIso with an offset, AsIso in GMT");
  Check(!torva::TTime::ParseIso("1995-12-25T18:00:09").has_value(), "a time needs a zone");
  if (evening) {
    const std::chrono::system_clock::time_point instant = evening->ToTimePoint();
    Check(torva::TTime::FromTimePoint(instant) == *evening, "TTime through a time point");
    // 9489 days * 86400 + 18 * 3600 + 9 = 819914409 seconds, which ties this check to the day
    // number checked above.
    Check(instant == std::chrono::system_clock::time_point(std::chrono::seconds(819914409)),
          "TTime to the system clock");
  }

  // Returns the previous setting, false, and switches the zone database on for the local time
  // built next. The setting is static, so it has to be put back at the end.
  Check(!torva::TTime::UseZoneDatabase(true), "the built-in daylight rule is the default");
  const torva::TTime meeting(torva::TDate(2, 4, 1995), 14, 30, 0);
  Check(meeting.Hour() == 14 && torva::TDate(meeting) == torva::TDate(2, 4, 1995),
        "a local time through the zone database");
  // Restores the default; the true it returns also confirms that the first call took effect.
  Check(torva::TTime::UseZoneDatabase(false), "the setter returns the setting it replaced");
}

void FileNamesAndPaths() {
  std::error_code error;
  // The error_code overload gives an empty path on failure instead of throwing, and the empty path
  // selects /tmp below.
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  std::string pattern =
      (temp.empty() ? std::filesystem::path("/tmp") : temp) / "torva-modern-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer,
  // and dir can be built from pattern only after this call.
  if (::mkdtemp(&pattern[0]) == nullptr) {
    Check(false, "a temporary directory");
    return;
  }
  const std::filesystem::path dir(pattern);
  const std::filesystem::path file = dir / "shapes.dat";

  const torva::TFileName name(file);
  Check(name.ToPath() == file, "TFileName to and from a path");
  {
    // The writer's scope ends before the file is opened for reading.
    torva::ofpstream out(file);
    out << std::string("through a path");
    Check(out.good(), "ofpstream from a path");
  }
  torva::ifpstream in(file);
  std::string text;
  in >> text;
  Check(in.good() && text == "through a path", "ifpstream from a path");
  torva::TFile handle;
  // && makes Open run first, so Length is asked only of a file that did open.
  Check(handle.Open(file, torva::TFile::ReadOnly, 0) && handle.Length() > 0, "TFile from a path");
  // The reader and the handle are still open here; POSIX allows an open file to be unlinked. A
  // failed clean-up goes into error and does not count as a failed check.
  std::filesystem::remove_all(dir, error);
}

struct IntNode : torva::TBinarySearchTreeBase::BinNode {
  explicit IntNode(int k) : key(k) {}
  int key;
};

class IntTree : public torva::TBinarySearchTreeBase {
 public:
  // Flush has to run in this destructor: once the base class destructor is running, a virtual call
  // no longer reaches IntTree's DisposeNode, and the nodes would not be deleted.
  ~IntTree() override { Flush(1); }

 protected:
  int Matches(BinNode* a, BinNode* b) override { return Key(a) == Key(b); }
  int Precedes(BinNode* a, BinNode* b) override { return Key(a) < Key(b); }
  // The downcast holds because nothing but IntNode objects is inserted. A zero del leaves the node
  // alone.
  void DisposeNode(BinNode* n, int del) override {
    if (del) delete static_cast<IntNode*>(n);
  }
  static int Key(BinNode* n) { return static_cast<IntNode*>(n)->key; }
};

void RangesAndHashing() {
  torva::TCVectorImp<int> v(5, 5);
  for (int n : {4, 2, 5, 1, 3}) v.Add(n);
  std::sort(v.begin(), v.end());
  Check(std::is_sorted(v.begin(), v.end()) && v.end() - v.begin() == 5, "std::sort on a vector");

  IntTree tree;
  // The nodes are handed over to the tree, whose destructor deletes them; no pointer to them is
  // kept here.
  for (int n : {5, 2, 8, 1, 9, 3}) tree.InsertNode(new IntNode(n));
  std::vector<int> keys;
  for (IntNode* n : torva::InOrderNodes<IntNode>(tree)) keys.push_back(n->key);
  Check(keys == std::vector<int>({1, 2, 3, 5, 8, 9}), "InOrderNodes in sorted order");

  const std::unordered_set<torva::TDate> days{torva::TDate(25, 12, 1995), torva::TDate(1, 1, 1996)};
  // Two equal points must collapse into one element, which takes both equal hashes and a matching
  // operator==.
  const std::unordered_set<torva::TPoint> points{torva::TPoint(1, 2), torva::TPoint(1, 2)};
  // Numeric and string ids share one set, so the hash has to handle both kinds.
  const std::unordered_set<torva::TResId> ids{torva::TResId(100), torva::TResId("MAINMENU")};
  Check(days.count(torva::TDate(25, 12, 1995)) == 1 && days.size() == 2, "TDate in a hash set");
  Check(points.size() == 1 && points.count(torva::TPoint(1, 2)) == 1, "TPoint in a hash set");
  Check(ids.count(torva::TResId(100)) == 1 && ids.count(torva::TResId("MAINMENU")) == 1,
        "TResId in a hash set");
}

// Depends on the build defining TORVA_CONSUMER_FMT. Without it the function only prints a note, so
// a run that skipped the formatters can be told apart and still exits 0.
void Formatting() {
#if defined(TORVA_CONSUMER_FMT)
  const torva::TDate xmas(25, 12, 1995);
  Check(fmt::format("{:iso} {}", xmas, torva::TRect(0, 0, 10, 10)) == "1995-12-25 (0,0-10,10)",
        "the fmt formatters");
  std::printf("modern consumer: fmt formatters checked\n");
#else
  std::printf("modern consumer: {fmt} not found, formatters not checked\n");
#endif
}

}  // namespace

int main() {
  StandardTypesInStreams();
  UnregisteredNamesFail();
  DatesAndTimes();
  FileNamesAndPaths();
  RangesAndHashing();
  Formatting();
  if (failures != 0) return 1;
  std::printf("modern consumer: every check passed\n");
  return 0;
}
