// SPDX-License-Identifier: MIT
// The stream inspector on streams written by the library's own classes and on hand-made older
// streams: decoding, the outline, JSON both ways, byte-identical round trips and damage.
#include <torva/date.h>
#include <torva/declared.h>
#include <torva/droplet.h>
#include <torva/geometry.h>
#include <torva/pstream.h>
#include <torva/pstream_std.h>
#include <torva/time.h>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "convert.h"
#include "decoder.h"
#include "dot.h"
#include "encoder.h"
#include "files.h"
#include "json_out.h"
#include "layout.h"
#include "outline.h"
#include "printable.h"
#include "streams/test_shapes.h"
#include "support/sanitizers.h"

namespace {
// The shape classes of the stream tests, registered under their old names.
const shapes::Registrations kRegistrations;
}  // namespace

namespace torva::streamtool {
namespace {

// Field lines follow the write order of the shape streamers: x, y and r, then the base part with
// label, next and peer. The star stands for any data version. Other tests edit this text: one cuts
// it at the TBox section, which must therefore stay last, and one searches for the exact line of
// the peer field, spaces included.
const char kLayout[] = R"(# shapes written by the tests
stream:
    pointer root
class TShape *:
    string label
    pointer next
    pointer peer
class TCircle 1:
    word32 x
    word32 y
    word32 r
    base TShape
class TBox 2:
    word32 left
    word32 top
    word32 right
    word32 bottom
    base TShape
)";

// n shapes, alternating circles and boxes, next = the following one, peer = (i * 7919) mod n.
std::vector<std::unique_ptr<shapes::Shape>> MakeShapes(int n) {
  // Owns the shapes. The next and peer links are raw pointers, so the result must outlive whatever
  // follows them, and deleting one shape leaves the others alone.
  std::vector<std::unique_ptr<shapes::Shape>> all;
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      auto c = std::make_unique<shapes::Circle>();
      c->x = i;
      c->y = -i;
      c->r = 7;
      all.push_back(std::move(c));
    } else {
      auto b = std::make_unique<shapes::Box>();
      b->left = i;
      b->bottom = 100 + i;
      all.push_back(std::move(b));
    }
    all.back()->label = "obj" + std::to_string(i);
  }
  // A second pass, since a link may lead to a shape that comes later in the vector.
  for (int i = 0; i < n; ++i) {
    all[i]->next = i + 1 < n ? all[i + 1].get() : nullptr;
    // Widened first: i * 7919 would overflow a 32-bit int from i = 271,182 on. With n = 10 the
    // peer of shape 1 is 7919 mod 10 = 9; shape 0 is its own peer whatever n is.
    all[i]->peer = all[static_cast<std::size_t>((static_cast<long long>(i) * 7919) % n)].get();
  }
  return all;
}

// One call writes the whole graph. The shape streamers write next and peer inside the record, so a
// shape not met before nests there and one already met becomes a back-reference.
std::string WriteGraph(const shapes::Shape* root) {
  std::stringbuf buffer;
  opstream out(&buffer);
  out.writeObjectPointer(root);
  EXPECT_TRUE(out.good());
  return buffer.str();
}

Layout ShapesLayout() {
  Layout layout;
  std::string error;
  // EXPECT rather than ASSERT, which gtest allows only in functions that return void. A failed
  // parse is reported, and the caller goes on with the layout as it is.
  EXPECT_TRUE(layout.Parse(kLayout, error)) << error;
  return layout;
}

// The outline and the JSON written as the bytes are decoded are those of the decoded model.
void ExpectStreamedAsModel(const std::string& bytes, const Layout* layout) {
  Stream stream;
  Damage damage;
  // Two routes lead to the same text: the model decoded here and rendered afterwards, and the
  // overloads below that take the bytes and write while decoding.
  Decode(bytes, layout, stream, damage);
  std::ostringstream from_model, streamed, json;
  WriteOutline(stream, from_model, damage);
  Damage streamed_damage;
  WriteOutline(bytes, layout, streamed, streamed_damage);
  EXPECT_EQ(streamed.str(), from_model.str());
  // Uses streamed_damage a second time, so the two checks at the end see it as this writer leaves
  // it.
  WriteJson(bytes, layout, json, streamed_damage);
  // The streaming writer indents by 2 and ends with a line break, which JsonText leaves out.
  EXPECT_EQ(json.str(), JsonText(ToJson(stream, damage), 2) + "\n");
  EXPECT_EQ(streamed_damage.found, damage.found);
  EXPECT_EQ(streamed_damage.offset, damage.offset);
}

// Decodes, writes JSON text, reads it back and encodes: the bytes must come back unchanged.
void ExpectRoundTrip(const std::string& bytes, const Layout* layout) {
  ExpectStreamedAsModel(bytes, layout);
  Stream stream;
  Damage damage;
  Decode(bytes, layout, stream, damage);
  // A failed ASSERT leaves this helper alone; the calling test carries on after it.
  ASSERT_FALSE(damage.found) << damage.offset << ": " << damage.what;
  // Encoded straight from the model first, so a mismatch here lies in decoding or encoding, and
  // one that shows up just at the end lies in the JSON steps.
  std::string direct;
  std::string error;
  ASSERT_TRUE(Encode(stream, direct, error)) << error;
  EXPECT_EQ(direct, bytes);
  // Goes through text instead of handing the Json value on, so that number formatting and string
  // escapes are tested as well.
  const std::string text = ToJson(stream, damage).dump(1);
  Stream back;
  ASSERT_TRUE(FromJson(Json::parse(text), layout, back, error)) << error;
  std::string encoded;
  ASSERT_TRUE(Encode(back, encoded, error)) << error;
  EXPECT_EQ(encoded, bytes);
}

TEST(Inspect, GraphOfSharedObjectsAndCycles) {
  auto all = MakeShapes(10);
  const std::string bytes = WriteGraph(all[0].get());
  const Layout layout = ShapesLayout();
  Stream stream;
  Damage damage;
  Decode(bytes, &layout, stream, damage);
  ASSERT_FALSE(damage.found) << damage.what;
  EXPECT_TRUE(stream.has_header);
  EXPECT_EQ(stream.version, 0x101u);
  // The root, nine next links and ten peers make 20 pointers to shapes, yet a shape gets one
  // record and further pointers refer to it by number.
  ASSERT_EQ(stream.records.size(), 10u);
  EXPECT_EQ(stream.records[0].class_name, "TCircle");
  EXPECT_EQ(stream.records[1].class_name, "TBox");
  EXPECT_EQ(stream.records[1].data_version, 2u);
  EXPECT_TRUE(stream.trailing.empty());

  std::ostringstream outline;
  WriteOutline(stream, outline);
  // Byte 6 is the record's opening bracket: the header takes bytes 0 to 4 and the pointer tag is
  // at 5.
  EXPECT_NE(outline.str().find("root: new #1 TCircle, data version 1 (at 6)"), std::string::npos)
      << outline.str();
  EXPECT_NE(outline.str().find("label: string \"obj3\""), std::string::npos);
  EXPECT_NE(outline.str().find("peer: back-reference to #1"), std::string::npos);

  const Json json = ToJson(stream, damage);
  EXPECT_EQ(json["stream"]["root"], Json({{"new", 1}}));
  // Array positions count from 0 and object numbers from 1, so objects[1] is #2. The fields of the
  // base part sit under a key of their own.
  EXPECT_EQ(json["objects"][1]["fields"]["base TShape"]["label"], "obj1");
  EXPECT_EQ(json["objects"][9]["fields"]["base TShape"]["next"], nullptr);
  ExpectRoundTrip(bytes, &layout);
}

// One round trip for every persistent type. The library writes the value; the tool decodes it
// and encodes it back byte for byte, directly and through JSON text; then the tool writes the
// same content in each stream version (changing only the JSON's header), and the library reads
// each of those back equal to what it wrote.
struct LibraryCase {
  const char* name;
  std::string layout;
  std::function<void(opstream&)> write;
  std::function<bool(ipstream&)> reads_back;  // reads the value and compares it
};

template <class T>
LibraryCase ValueCase(const char* type, T value) {
  // The type word serves as the case's name and as the field type in the layout, so it must be one
  // that the layout parser knows. The value is captured by copy, as the lambdas run after this
  // function has returned.
  return {type, std::string("stream:\n ") + type + " v\n", [value](opstream& out) { out << value; },
          [value](ipstream& in) {
            T back{};
            in >> back;
            return back == value;
          }};
}

LibraryCase ResIdCase(const char* name, TResId id) {
  return {name, "stream:\n resid v\n", [id](opstream& out) { out << id; },
          [id](ipstream& in) {
            TResId back;
            in >> back;
            // The kind is compared first, which keeps GetString away from an integer id. Names are
            // compared by content, as the two pointers differ.
            const bool equal = back.IsString() == id.IsString() &&
                               (id.IsString() ? std::string(back.GetString()) == id.GetString()
                                              : back.GetInt() == id.GetInt());
            // A named id read from the stream brings an array that has to be freed here; an
            // integer id has none.
            if (back.IsString()) delete[] back.Id;
            return equal;
          }};
}

LibraryCase StringCase(const char* name, const char* text) {
  return {name, "stream:\n string v\n", [text](opstream& out) { out.writeString(text); },
          [text](ipstream& in) {
            // Takes ownership of the array. A null string has to come back as a null pointer, not
            // as an empty string.
            std::unique_ptr<char[]> back(in.readString());
            return text == nullptr ? back == nullptr
                                   : back != nullptr && std::string(back.get()) == text;
          }};
}

// Ten shapes, shared (every peer) and cyclic (peer of the first is itself).
LibraryCase GraphCase() {
  // Held through a shared_ptr because std::function needs copyable callables and a vector of
  // unique_ptrs cannot be copied. Both lambdas keep the same shapes alive, so the reader can
  // compare with what the writer wrote.
  auto shapes = std::make_shared<std::vector<std::unique_ptr<shapes::Shape>>>(MakeShapes(10));
  return {"shared and cyclic graph", kLayout,
          [shapes](opstream& out) { out.writeObjectPointer((*shapes)[0].get()); },
          [shapes](ipstream& in) {
            // The captured variable and the namespace have the same name. Before :: the compiler
            // looks up namespaces and types but no variables, so shapes::Shape still means the
            // class.
            shapes::Shape* root = nullptr;
            in >> root;
            std::vector<shapes::Shape*> read;
            // The bound of 20 ends the walk should the next links form a loop. A right result has
            // 10 shapes, so the size check below rejects such a walk.
            for (shapes::Shape* s = root; s != nullptr && read.size() < 20; s = s->next) {
              read.push_back(s);
            }
            bool equal = read.size() == shapes->size();
            // Stops at the first difference and does not start when the sizes differ, so peer
            // stays a valid index of read. Comparing addresses within read shows that sharing came
            // back, not just equal labels.
            for (std::size_t i = 0; equal && i < read.size(); ++i) {
              const shapes::Shape& want = *(*shapes)[i];
              const std::size_t peer = (i * 7919) % shapes->size();
              equal = read[i]->label == want.label && read[i]->peer == read[peer];
            }
            // Comes after the comparison, which still uses the addresses and labels.
            for (shapes::Shape* s : read) delete s;
            return equal;
          }};
}

TEST(Inspect, EveryPersistentTypeRoundTripsThroughTheLibrary) {
  // Several values sit where a wrong width or sign would show: 3,000,000,000 seconds is above the
  // largest int32, and 32767 and -32768 are the ends of int16. The strings hold a control byte,
  // DEL and bytes that are not UTF-8; the null string has to stay apart from an empty one.
  const LibraryCase kCases[] = {
      ValueCase("date", TDate(29, 2, 2000)),
      ValueCase("date", TDate::FromDayNumber(0)),
      ValueCase("time", TTime::FromSeconds(3'000'000'000u)),
      ValueCase("point", TPoint(-1, 32767)),
      ValueCase("size", TSize(-32768, 7)),
      ValueCase("rect", TRect(-5, 6, 700, -8000)),
      ValueCase("pointl", TPointL(-2'000'000'000, 123456)),
      ValueCase("pointf", TPointF(-1.5f, 3.25e7f)),
      ResIdCase("integer resource id", TResId(65535)),
      ResIdCase("named resource id", TResId("DIALOG_1")),
      StringCase("string", "caf\xc3\xa9 \x01\x7f"),
      StringCase("string that is not UTF-8", "\xff\xfe"),
      StringCase("null string", nullptr),
      GraphCase(),
  };
  const struct {
    const char* name;
    // A null header makes the encoder write a stream without one, which is the oldest form.
    Json header;
  } kVersions[] = {{"version 0x101", Json{{"version", 0x101}}},
                   {"version 0x100", Json{{"version", 0x100}}},
                   {"no header", nullptr}};
  for (const LibraryCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf buffer;
    {
      opstream out(&buffer);
      c.write(out);
      ASSERT_TRUE(out.good());
    }
    Layout layout;
    std::string error;
    ASSERT_TRUE(layout.Parse(c.layout, error)) << error;
    ExpectRoundTrip(buffer.str(), &layout);
    Stream stream;
    Damage damage;
    Decode(buffer.str(), &layout, stream, damage);
    for (const auto& v : kVersions) {
      SCOPED_TRACE(v.name);
      // Built anew on each pass, because the next line overwrites its header.
      Json json = ToJson(stream, damage);
      json["header"] = v.header;
      Stream older;
      std::string bytes;
      // The content stays the same and the header alone selects the form, so the encoder has to
      // choose the word and length sizes that belong to that version.
      ASSERT_TRUE(FromJson(json, &layout, older, error)) << error;
      ASSERT_TRUE(Encode(older, bytes, error)) << error;
      // The null test comes first, since a null Json has no version to look up.
      if (v.header != nullptr && v.header["version"] == 0x101) {
        EXPECT_EQ(bytes, buffer.str());  // the current version: the library's own bytes again
      }
      ExpectRoundTrip(bytes, &layout);
      // The tool agreeing with itself would prove little, so the library has to accept the bytes
      // of each version too.
      std::stringbuf in_buffer(bytes);
      ipstream in(&in_buffer);
      EXPECT_TRUE(c.reads_back(in));
      EXPECT_TRUE(in.good());
    }
  }
}

TEST(Inspect, EditedJsonIsReadByTheLibrary) {
  auto all = MakeShapes(4);
  const std::string bytes = WriteGraph(all[0].get());
  const Layout layout = ShapesLayout();
  Stream stream;
  Damage damage;
  Decode(bytes, &layout, stream, damage);
  Json json = ToJson(stream, damage);
  // The label grows from 4 to 26 bytes, so its length prefix changes and the bytes after it move.
  // References go by object number, not by offset, and stay right.
  json["objects"][2]["fields"]["base TShape"]["label"] = "a longer label than before";
  json["objects"][0]["fields"]["r"] = 99;
  Stream edited;
  std::string error, encoded;
  ASSERT_TRUE(FromJson(json, &layout, edited, error)) << error;
  ASSERT_TRUE(Encode(edited, encoded, error)) << error;

  std::stringbuf buffer(encoded);
  ipstream in(&buffer);
  shapes::Shape* root = nullptr;
  in >> root;
  ASSERT_TRUE(in.good());
  ASSERT_NE(root, nullptr);
  // The cast holds because MakeShapes puts circles at the even places, so shape 0 is one.
  EXPECT_EQ(static_cast<shapes::Circle*>(root)->r, 99);
  EXPECT_EQ(root->next->next->label, "a longer label than before");
  // Collected before deleting, since a deleted shape's next link can no longer be followed.
  std::vector<shapes::Shape*> read;
  for (shapes::Shape* s = root; s != nullptr; s = s->next) read.push_back(s);
  for (shapes::Shape* s : read) delete s;
}

// Older streams: no header (2-byte words, 1-byte string lengths, no data versions) and version
// 0x100 (4-byte words, 1-byte string lengths). The library reads each, and the inspector gives
// back every byte.
TEST(Inspect, OlderStreamsRoundTrip) {
  // A circle "obj0" whose next is a box "obj1" (whose next and peer lead back to the circle),
  // and whose peer is the circle itself.
  auto older = [](bool header) {
    // The explicit length keeps the zero bytes; a string built from the bare literal would end at
    // the first one.
    const std::string w16_1("\x01\x00", 2);
    const std::string w32_1("\x01\x00\x00\x00", 4);
    // A back-reference is tag 1 and the object number, which takes 4 bytes in version 0x100 and 2
    // bytes without a header. Number 1 is the circle.
    const std::string ref1 = "\x01" + (header ? w32_1 : w16_1);
    auto word32 = [](char v) { return std::string(1, v) + std::string(3, '\0'); };
    std::string b = header ? std::string(":\x00\x01\x00\x00", 5) : "";
    // Tag 2, a bracket, a 1-byte length and the class name open the record. The data version
    // follows just in the form with a header.
    b += "\x02[\x07TCircle" + (header ? w32_1 : "");
    b += word32(1) + word32(2) + word32(3) + "\x04obj0";
    // The box starts where the circle's next belongs, so its whole record lies inside the
    // circle's.
    b += std::string("\x02[\x04TBox", 7) + (header ? word32(2) : "");
    b += word32(5) + word32(6) + word32(7) + word32(8) + "\x04obj1" + ref1 + ref1 + "]";
    // Ends the circle with its peer, a reference to itself, and the closing bracket, both of which
    // come after the nested box.
    return b + ref1 + "]";
  };
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {{"version 0", older(false)}, {"version 0x100", older(true)}};
  const Layout layout = ShapesLayout();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf buffer(c.bytes);
    ipstream in(&buffer);
    shapes::Shape* root = nullptr;
    in >> root;
    EXPECT_TRUE(in.good());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->label, "obj0");
    ASSERT_NE(root->next, nullptr);
    EXPECT_EQ(root->next->label, "obj1");
    EXPECT_EQ(root->next->next, root);
    EXPECT_EQ(root->peer, root);
    // The box goes first, as its address is read from the circle.
    delete root->next;
    delete root;
    ExpectRoundTrip(c.bytes, &layout);
  }
}

// A chain of `n` circles, each the `next` of the one before, written with the stream's
// primitives so that the bytes are those of a nested write.
std::string CircleChain(int n) {
  std::stringbuf buffer;
  opstream out(&buffer);
  // The first half opens the circles and writes them up to the label. The next field is then the
  // tag 2 of the following circle, so the records nest and none is closed yet.
  for (int i = 0; i < n; ++i) {
    out.writeByte(2);
    out.writeByte('[');
    out.writeString("TCircle");
    out.writeWord32(1);
    for (std::uint32_t v : {1u, 2u, 3u}) out.writeWord32(v);
    out.writeString(("obj" + std::to_string(i)).c_str());
  }
  out.writeByte(0);  // the last one's next
  // The second half closes them from the inside out. Index i is object i + 1, so the number i
  // refers to the one before it: for n = 3 the references are 2 and then 1, and the first circle
  // gets a null.
  for (int i = n - 1; i >= 0; --i) {
    out.writeByte(i > 0 ? 1 : 0);  // peer: the one before, or null
    if (i > 0) out.writeWord32(static_cast<std::uint32_t>(i));
    out.writeByte(']');
  }
  EXPECT_TRUE(out.good());
  return buffer.str();
}

// Decoding with one call per nested record would go 65,534 levels deep here. Encode and
// WriteOutline walk the same nesting, so they have to cope with that depth as well.
TEST(Inspect, DeepChainDecodesWithoutRecursion) {
  // The longest chain one stream can carry.
  constexpr int kChain = 65534;
  const std::string bytes = CircleChain(kChain);
  const Layout layout = ShapesLayout();
  Stream stream;
  Damage damage;
  Decode(bytes, &layout, stream, damage);
  ASSERT_FALSE(damage.found) << damage.what;
  EXPECT_EQ(stream.records.size(), 65534u);
  std::string encoded, error;
  ASSERT_TRUE(Encode(stream, encoded, error)) << error;
  EXPECT_EQ(encoded, bytes);
  std::ostringstream outline;
  WriteOutline(stream, outline);
  EXPECT_NE(outline.str().find("next: new #65534 TCircle"), std::string::npos);
}

// A layout where each class names the next as its base, `n` classes long; the last holds a byte.
std::string BaseChainLayout(std::size_t n) {
  std::string text = "stream:\n    pointer root\n";
  for (std::size_t i = 0; i < n; ++i) {
    text += "class C" + std::to_string(i) + " 1:\n    ";
    text += i + 1 < n ? "base C" + std::to_string(i + 1) + "\n" : "byte b\n";
  }
  return text;
}

// A chain of base classes as long as a layout may hold decodes and comes back through JSON; a
// longer one is a layout fault, found without a stack as deep as the chain.
TEST(Inspect, BaseChainsAreBounded) {
  Layout layout;
  std::string error;
  EXPECT_FALSE(layout.Parse(BaseChainLayout(40000), error));
  EXPECT_EQ(error, "class C0: a chain of more than 256 base classes");
  EXPECT_FALSE(layout.Parse(BaseChainLayout(kMaxBaseChain + 1), error));
  ASSERT_TRUE(layout.Parse(BaseChainLayout(kMaxBaseChain), error)) << error;
  std::stringbuf buffer;
  opstream out(&buffer);
  out.writeByte(2);
  out.writeByte('[');
  out.writeString("C0");
  out.writeWord32(1);
  out.writeByte(7);
  out.writeByte(']');
  ASSERT_TRUE(out.good());
  ExpectRoundTrip(buffer.str(), &layout);
}

// One object more than a stream can number: the library fails to read it, and the tool reports
// damage at that record, with the objects before it decoded.
TEST(Inspect, ObjectPastTheLimitIsDamage) {
  const std::string bytes = CircleChain(65535);
  // The library reads the chain nested, 65,535 frames deep: more than the thread sanitizer can
  // record of one stack, so that half is left to the other builds.
  if (!torva_test::kThreadSanitizer) {
    std::stringbuf buffer(bytes);
    ipstream in(&buffer);
    shapes::Shape* root = nullptr;
    in >> root;
    EXPECT_FALSE(in.good());
    // A failed read leaves shapes behind that no pointer here owns; the set of live instances is
    // the way to free them.
    shapes::Shape::DeleteAll();
  }
  const Layout layout = ShapesLayout();
  Stream stream;
  Damage damage;
  Decode(bytes, &layout, stream, damage);
  ASSERT_TRUE(damage.found);
  // The records before the limit stay available, so damage at the end of a long stream does not
  // cost its beginning.
  ASSERT_EQ(stream.records.size(), 65534u);
  // The bracket, the 4-byte length and the 7 letters make 12 bytes, with the size given because of
  // the zeros. The offset is that of the bracket, not of the pointer tag before it.
  EXPECT_EQ(damage.offset, bytes.rfind(std::string("[\x07\0\0\0TCircle", 12)));  // the last one
  EXPECT_NE(damage.what.find("object 65535 is past the 65534 objects"), std::string::npos)
      << damage.what;
}

TEST(Inspect, WithoutLayoutShowsTheFirstPrefixAndBytes) {
  auto all = MakeShapes(2);
  const std::string bytes = WriteGraph(all[0].get());
  Stream stream;
  Damage damage;
  // A null layout gives no field descriptions, so decoding can name the first record's class and
  // version and has to leave the content as bytes.
  Decode(bytes, nullptr, stream, damage);
  EXPECT_FALSE(damage.found);
  EXPECT_TRUE(stream.has_first_prefix);
  EXPECT_EQ(stream.first_class, "TCircle");
  EXPECT_EQ(stream.first_version, 1u);
  std::ostringstream outline;
  WriteOutline(stream, outline);
  EXPECT_NE(outline.str().find("first record: class \"TCircle\", data version 1"),
            std::string::npos);
  // The dump starts after the 5-byte header: tag 02, bracket 5b, the length 7 in four bytes, then
  // T and C.
  EXPECT_NE(outline.str().find("00000005  02 5b 07 00 00 00 54 43"), std::string::npos)
      << outline.str();
  ExpectRoundTrip(bytes, nullptr);
}

TEST(Inspect, ClassOutsideTheLayoutKeepsTheRestAsBytes) {
  auto all = MakeShapes(6);
  const std::string bytes = WriteGraph(all[0].get());
  Layout layout;
  std::string error;
  std::string text = kLayout;
  // Cutting at the box section drops it and whatever follows it, which works because it is the
  // last one in kLayout.
  text = text.substr(0, text.find("class TBox"));  // boxes are not described
  ASSERT_TRUE(layout.Parse(text, error)) << error;
  Stream stream;
  Damage damage;
  Decode(bytes, &layout, stream, damage);
  EXPECT_FALSE(damage.found) << damage.what;
  // These are the first circle and the box nested in it. Without a description the box's end
  // cannot be found, so the rest of the stream, later shapes included, is kept as its raw bytes.
  ASSERT_EQ(stream.records.size(), 2u);
  EXPECT_TRUE(stream.records[1].undescribed);
  EXPECT_FALSE(stream.records[1].raw.empty());
  ExpectRoundTrip(bytes, &layout);
}

TEST(Inspect, EveryTruncationIsReportedAsDamage) {
  auto all = MakeShapes(5);
  const std::string bytes = WriteGraph(all[0].get());
  const Layout layout = ShapesLayout();
  // Size 0 counts too: the layout expects a root pointer, so an empty input is also cut short.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    Stream stream;
    Damage damage;
    Decode(bytes.substr(0, size), &layout, stream, damage);
    EXPECT_TRUE(damage.found);
    // Equal to size is allowed, as the first absent byte lies right at the end of the input.
    EXPECT_LE(damage.offset, size);
    ExpectStreamedAsModel(bytes.substr(0, size), &layout);
  }
}

TEST(Inspect, DamageNamesTheOffsetAndTheFault) {
  const struct {
    const char* name;
    std::string bytes;
    std::size_t offset;
    const char* what;
  } kCases[] = {
      {"bad pointer tag", std::string(":\x01\x01\x00\x00\x07", 6), 5,
       "pointer tag 07 is not 00, 01 or 02"},
      {"reference to an unread object", std::string(":\x01\x01\x00\x00\x01\x03\x00\x00\x00", 10), 6,
       "back-reference to object 3"},
      {"bad prefix", std::string(":\x01\x01\x00\x00\x02(", 7), 6, "record prefix 28 is not 5b '['"},
      {"empty class name", std::string(":\x01\x01\x00\x00\x02[\x00\x00\x00\x00", 11), 7,
       "null or empty"},
      {"short header", std::string(":\x01\x01", 3), 1, "the header's version"},
      {"zero byte in a class name",
       std::string(":\x01\x01\x00\x00\x02[\x03\x00\x00\x00T\x00X\x01\x00\x00\x00]", 18), 7,
       "holds a zero byte"},
  };
  const Layout layout = ShapesLayout();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Stream stream;
    Damage damage;
    Decode(c.bytes, &layout, stream, damage);
    ASSERT_TRUE(damage.found);
    EXPECT_EQ(damage.offset, c.offset);
    EXPECT_NE(damage.what.find(c.what), std::string::npos) << damage.what;
  }
  // Nor is such a class name written back from JSON.
  Stream stream;
  std::string error, bytes;
  ASSERT_TRUE(FromJson(Json::parse(R"({"header": {"version": 257}, "stream": {"root": {"new": 1}},
      "objects": [{"class": "T\u0000X", "version": 1, "fields": {}, "raw": "5d"}]})"),
                       &layout, stream, error))
      << error;
  EXPECT_FALSE(Encode(stream, bytes, error));
  EXPECT_EQ(error, "object 1: a class name holds a zero byte");
}

TEST(Inspect, LayoutFaultsNameTheLine) {
  const struct {
    // A repeat group must hold a field that surely reads a byte. With at least one byte for each
    // repetition, a count above the bytes left cannot be right, and the decoder can refuse it at
    // once.
    const char* text;
    // Lines are counted from 1; the two errors about base parts concern whole classes and carry no
    // line. A field named n[] is refused beside a repeat n because the repetitions use that very
    // key in the JSON.
    const char* error;
  } kCases[] = {
      {"word32 x\n", "line 1: a field before any stream or class section"},
      {"class A 1:\n  float x\n", "line 2: unknown type 'float'"},
      {"class A 1:\n  word32 x\n  byte x\n", "line 3: field 'x' appears twice in its section"},
      {"class A 1-3:\nclass A 3:\n", "line 2: class A: data versions overlap an earlier section"},
      {"class A x:\n", "line 1: bad data versions 'x' (N, N-M or *)"},
      {"class A 1:\n  base A\n", "class A contains itself through its base parts"},
      {"class A 1:\n  base B\n", "class A: base part of unknown class B"},
      {"class A 1\n", "line 1: a class line is: class NAME VERSIONS:"},
      {"class A 1:\n  bytes x y\n", "line 2: a bytes field is: bytes N NAME"},
      {"class A 1:\n  repeat word64 n:\n    byte b\n",
       "line 2: a repeat is: repeat byte|word16|word32 NAME:"},
      {"class A 1:\n  repeat byte n:\n  byte b\n", "line 3: the group of 'n' is empty"},
      {"class A 1:\n  byte k\n  repeat byte n:\n    when k = 1:\n      byte b\n",
       "line 5: the group of repeat n reads no byte for certain (it needs a field outside when "
       "and base)"},
      {"class A 1:\n  when k = 1:\n    byte b\n",
       "line 2: when k: no earlier field k in this section"},
      {"class A 1:\n  string k\n  when k = 1:\n    byte b\n",
       "line 3: when k: not an integer field"},
      {"class A 1:\n  byte k\n  when k = -1:\n    byte b\n", "line 3: when k: bad value '-1'"},
      {"class A 1:\n  byte k\n  when k=1:\n    byte b\n",
       "line 3: a when group is: when NAME = VALUE:"},
      {"class A 1:\n  repeat byte n:\n    byte b\n  byte n[]\n",
       "line 4: field 'n[]' appears twice in its section"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Layout layout;
    std::string error;
    EXPECT_FALSE(layout.Parse(c.text, error));
    // Compares the full message, so rewording one in the parser means editing this table as well.
    EXPECT_EQ(error, c.error);
  }
}

TEST(Inspect, LibraryTypesInJson) {
  // word 7, a date, a time, a point, a rect, an integer resource id and a named one, in a
  // current stream.
  const std::string bytes = std::string(":\x01\x01\x00\x00", 5) +
                            std::string("\x07\x00\x00\x00", 4) +  // word
                            std::string("\x1d\xdb\x24\x00", 4) +  // 2415389: 1901-01-04
                            std::string("\x10\x0e\x00\x00", 4) +  // 3600 s
                            std::string("\xff\xff\xff\xff\x02\x00\x00\x00", 8) +  // (-1, 2)
                            std::string("\x01\x00\x00\x00\x64\x00\x00\x00", 8) +  // id 100
                            std::string("\x00\x00\x00\x00\x02\x00\x00\x00hi", 10);
  Layout layout;
  std::string error;
  ASSERT_TRUE(
      layout.Parse("stream:\n word n\n date d\n time t\n point p\n resid a\n resid b\n", error))
      << error;
  Stream stream;
  Damage damage;
  Decode(bytes, &layout, stream, damage);
  ASSERT_FALSE(damage.found) << damage.what;
  const Json json = ToJson(stream, damage);
  EXPECT_EQ(json["stream"]["n"], 7);
  EXPECT_EQ(json["stream"]["d"], "1901-01-04");
  // The 3600 seconds count from the start of 1901 in UTC, hence one o'clock on the first day.
  EXPECT_EQ(json["stream"]["t"], "1901-01-01T01:00:00Z");
  EXPECT_EQ(json["stream"]["p"], Json::array({-1, 2}));
  // The leading word tells the two kinds apart: 1 is followed by the number, 0 by a string with
  // its length. In the JSON the key does the same, id or name.
  EXPECT_EQ(json["stream"]["a"], Json({{"id", 100}}));
  EXPECT_EQ(json["stream"]["b"], Json({{"name", "hi"}}));
  ExpectRoundTrip(bytes, &layout);
}

// Signed, boolean, floating and zero-terminated fields: their JSON, and every bit back (NaN
// payloads, infinities and -0 included).
TEST(Inspect, SignedFloatingAndZeroTerminatedFields) {
  const std::string bytes = std::string(":\x01\x01\x00\x00", 5) +
                            std::string("\xff", 1) +                              // int8 -1
                            std::string("\xfe\xff", 2) +                          // int16 -2
                            std::string("\xfd\xff\xff\xff", 4) +                  // int32 -3
                            std::string("\x00\x00\x00\x00\x00\x00\x00\x80", 8) +  // int64 min
                            std::string("\x01", 1) +                              // bool true
                            std::string("\x00\x00\xc0\x3f", 4) +                  // float32 1.5
                            std::string("\x00\x00\x00\x80", 4) +                  // float32 -0
                            std::string("\x01\x00\xc0\x7f", 4) +  // float32 NaN, payload 1
                            std::string("\x9a\x99\x99\x99\x99\x99\xb9\x3f", 8) +  // float64 0.1
                            std::string("\x00\x00\x00\x00\x00\x00\xf0\xff", 8) +  // float64 -inf
                            std::string("hi\0", 3);                               // cstring "hi"
  Layout layout;
  std::string error;
  ASSERT_TRUE(
      layout.Parse("stream:\n int8 a\n int16 b\n int32 c\n int64 d\n bool e\n"
                   " float32 f\n float32 g\n float32 h\n float64 i\n float64 j\n"
                   " cstring k\n",
                   error))
      << error;
  Stream stream;
  Damage damage;
  Decode(bytes, &layout, stream, damage);
  ASSERT_FALSE(damage.found) << damage.what;
  const Json json = ToJson(stream, damage)["stream"];
  EXPECT_EQ(json["a"], -1);
  EXPECT_EQ(json["b"], -2);
  EXPECT_EQ(json["c"], -3);
  EXPECT_EQ(json["d"], INT64_MIN);
  EXPECT_EQ(json["e"], true);
  EXPECT_EQ(json["f"], 1.5);
  // A plain number could lose the sign of zero, and JSON has no NaN or infinity, so such values
  // are carried as raw bits. 0x80000000 is the sign bit alone, which is -0.
  EXPECT_EQ(json["g"], Json({{"bits", 0x80000000u}}));
  EXPECT_EQ(json["h"], Json({{"bits", 0x7fc00001u}}));
  // A finite value stays a number. Its text has to read back to the same 64 bits, which
  // ExpectRoundTrip checks below.
  EXPECT_EQ(json["i"], 0.1);
  EXPECT_EQ(json["j"], Json({{"bits", 0xfff0000000000000u}}));
  EXPECT_EQ(json["k"], "hi");
  std::ostringstream outline;
  WriteOutline(stream, outline);
  EXPECT_NE(outline.str().find("a: int8 -1\n"), std::string::npos) << outline.str();
  EXPECT_NE(outline.str().find("h: float32 nan (bits 0x7fc00001)"), std::string::npos);
  EXPECT_NE(outline.str().find("k: cstring \"hi\""), std::string::npos);
  ExpectRoundTrip(bytes, &layout);

  // A bool other than 0 or 1 and a cstring without its zero are damage.
  for (const char* text : {"stream:\n bool e\n", "stream:\n cstring k\n"}) {
    SCOPED_TRACE(text);
    // Parses into the Layout used above, so Parse has to replace the earlier fields rather than
    // add to them.
    ASSERT_TRUE(layout.Parse(text, error)) << error;
    // One byte after the header serves both layouts: 02 is neither 0 nor 1, and as a cstring it
    // runs to the end without a zero. In both cases the field starts at byte 5.
    Decode(std::string(":\x01\x01\x00\x00\x02", 6), &layout, stream, damage);
    EXPECT_TRUE(damage.found);
    EXPECT_EQ(damage.offset, 5u);
  }
  // Numbers out of their range, and a zero in a cstring, are JSON faults.
  ASSERT_TRUE(layout.Parse("stream:\n int8 a\n cstring k\n", error)) << error;
  // 128 and -129 are the nearest values outside int8. The third text is refused because a cstring
  // ends at its first zero, so the stream could not give it back.
  for (const char* text : {R"({"header": null, "stream": {"a": 128, "k": ""}})",
                           R"({"header": null, "stream": {"a": -129, "k": ""}})",
                           R"({"header": null, "stream": {"a": 0, "k": "a\u0000"}})"}) {
    SCOPED_TRACE(text);
    Stream back;
    EXPECT_FALSE(FromJson(Json::parse(text), &layout, back, error));
  }
}

// Counted and optional groups, nested, in a hand-made stream section: their JSON, the outline
// and the round trip.
TEST(Inspect, RepeatAndWhenGroupsNest) {
  const std::string bytes = std::string(":\x01\x01\x00\x00", 5) +
                            std::string("\x02", 1) +              // rows: 2
                            std::string("\x01\x00\xff\x02", 4) +  // cols 1, v -1, tag 2
                            std::string("\x00\x00\x80\x3f", 4) +  // f 1.0
                            std::string("\x00\x00\x00", 3);       // cols 0, tag 0
  Layout layout;
  std::string error;
  ASSERT_TRUE(
      layout.Parse("stream:\n"
                   "  repeat byte rows:\n"
                   "    repeat word16 cols:\n"
                   "      int8 v\n"
                   "    byte tag\n"
                   "    when tag = 2:\n"
                   "      float32 f\n",
                   error))
      << error;
  Stream stream;
  Damage damage;
  Decode(bytes, &layout, stream, damage);
  ASSERT_FALSE(damage.found) << damage.what;
  EXPECT_EQ(ToJson(stream, damage)["stream"], Json::parse(R"({"rows": 2, "rows[]": [
      {"cols": 1, "cols[]": [-1], "tag": 2, "when tag = 2": {"f": 1.0}},
      {"cols": 0, "cols[]": [], "tag": 0}]})"));
  std::ostringstream outline;
  WriteOutline(stream, outline);
  EXPECT_NE(outline.str().find("rows: byte 2\nrows[0]:\n  cols: word16 1\n  cols[0]: int8 -1\n"
                               "  tag: byte 2\n  when tag = 2:\n"
                               "    f: float32 1\nrows[1]:\n  cols: word16 0\n  tag: byte 0\n"),
            std::string::npos)
      << outline.str();
  ExpectRoundTrip(bytes, &layout);

  // A when group inside the repetitions may read the repeat's own count.
  Layout by_count;
  ASSERT_TRUE(
      by_count.Parse("stream:\n repeat byte n:\n  byte b\n  when n = 1:\n   byte c\n", error))
      << error;
  ExpectRoundTrip(std::string("\x01\x07\x08", 3), &by_count);
  ExpectRoundTrip(std::string("\x02\x07\x08", 3), &by_count);

  // A count past the bytes left is damage; JSON whose repetitions or optional group disagree
  // with their fields is a fault.
  Decode(std::string(":\x01\x01\x00\x00\x09\x00", 7), &layout, stream, damage);
  EXPECT_TRUE(damage.found);
  EXPECT_NE(damage.what.find("count 9 of rows is more than the 1 bytes left"), std::string::npos)
      << damage.what;
  for (
      const char* text :
      {R"({"header": null, "stream": {"rows": 2, "rows[]": [{"cols": 0, "cols[]": [], "tag": 0}]}})",
       R"({"header": null, "stream": {"rows": 1, "rows[]": [{"cols": 0, "cols[]": [], "tag": 2}]}})",
       R"({"header": null, "stream": {"rows": 1, "rows[]": [{"cols": 0, "cols[]": [], "tag": 0, "when tag = 2": {"f": 1}}]}})"}) {
    SCOPED_TRACE(text);
    Stream back;
    EXPECT_FALSE(FromJson(Json::parse(text), &layout, back, error));
  }
}

// A repeat of one integer field is a run: 16 numbers a line in the outline, bare numbers in the
// JSON, read back from either form; cut short, it is shown up to the damage.
TEST(Inspect, RunsOfOneIntegerFieldPrintCompactly) {
  Layout layout;
  std::string error;
  ASSERT_TRUE(
      layout.Parse("stream:\n  repeat byte n:\n    int16 v\n  repeat byte w:\n"
                   "    int64 big\n",
                   error))
      << error;
  std::string bytes(1, '\x12');
  for (int i = 0; i < 18; ++i) bytes += std::string{static_cast<char>(-i), '\xff'};
  bytes += std::string("\x01", 1) + std::string(8, '\x80');  // w: 1, big: 0x8080...80
  ExpectRoundTrip(bytes, &layout);
  Stream stream;
  Damage damage;
  Decode(bytes, &layout, stream, damage);
  std::ostringstream outline;
  WriteOutline(stream, outline);
  EXPECT_NE(outline.str().find("n: byte 18\nn[0-15]: int16 -256 -1 -2 -3 -4 -5 -6 -7 -8 -9 -10 "
                               "-11 -12 -13 -14 -15\nn[16-17]: int16 -16 -17\nw: byte 1\n"
                               "w[0]: int64 -9187201950435737472\n"),
            std::string::npos)
      << outline.str();
  // In the JSON text, 16 numbers a line too; the JSON library's form, one a line, reads back
  // (ExpectRoundTrip) as this one does.
  std::ostringstream text;
  WriteJson(bytes, &layout, text, damage);
  EXPECT_NE(
      text.str().find("\"n[]\": [\n      -256, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, "
                      "-13, -14, -15,\n      -16, -17\n    ],\n"),
      std::string::npos)
      << text.str();
  const Json json = ToJson(stream, damage);
  EXPECT_EQ(json["stream"]["n[]"][1], -1);
  EXPECT_EQ(json["stream"]["w[]"], Json::parse("[-9187201950435737472]"));
  // The object form of the field reads back to the same bytes, mixed with bare numbers too.
  Json objects = json;
  objects["stream"]["n[]"][0] = Json{{"v", -256}};
  Stream back;
  ASSERT_TRUE(FromJson(objects, &layout, back, error)) << error;
  std::string encoded;
  ASSERT_TRUE(Encode(back, encoded, error)) << error;
  EXPECT_EQ(encoded, bytes);
  // Cut short inside the run: the repetitions before the damage, one at a time.
  std::ostringstream cut;
  WriteOutline(bytes.substr(0, 30), &layout, cut, damage);
  EXPECT_TRUE(damage.found);
  EXPECT_NE(cut.str().find("n: byte 18\nn[0]:\n  v: int16 -256\nn[1]:\n  v: int16 -1\n"),
            std::string::npos)
      << cut.str();
  EXPECT_NE(cut.str().find("n[13]:\n  v: int16 -13\n"), std::string::npos) << cut.str();
  ExpectStreamedAsModel(bytes.substr(0, 30), &layout);
}

// Each integer kind of a run in its own width and sign: the extremes of every kind, in both
// outline and JSON, and a word as wide as the stream's version makes it.
TEST(Inspect, RunsShowEveryIntegerKindAsItsValue) {
  const struct {
    const char* kind;
    bool header;
    std::size_t width;
    const char* numbers;  // all bits set, then the top bit alone
  } kCases[] = {
      {"byte", true, 1, "255 128"},
      {"int8", true, 1, "-1 -128"},
      {"word16", true, 2, "65535 32768"},
      {"int16", true, 2, "-1 -32768"},
      {"word32", true, 4, "4294967295 2147483648"},
      {"int32", true, 4, "-1 -2147483648"},
      {"int64", true, 8, "-1 -9223372036854775808"},
      {"word", true, 4, "4294967295 2147483648"},
      {"word", false, 2, "65535 32768"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.kind) + (c.header ? "" : " without a header"));
    Layout layout;
    std::string error;
    ASSERT_TRUE(
        layout.Parse(std::string("stream:\n  repeat byte n:\n    ") + c.kind + " v\n", error))
        << error;
    std::string bytes = c.header ? std::string(":\x01\x01\x00\x00", 5) : std::string();
    bytes += '\x02' + std::string(c.width, '\xff') + std::string(c.width - 1, '\0') + '\x80';
    ExpectRoundTrip(bytes, &layout);
    std::ostringstream outline;
    Damage damage;
    WriteOutline(bytes, &layout, outline, damage);
    EXPECT_NE(outline.str().find(std::string("n[0-1]: ") + c.kind + " " + c.numbers + "\n"),
              std::string::npos)
        << outline.str();
    std::ostringstream json;
    WriteJson(bytes, &layout, json, damage);
    const std::string numbers = c.numbers;
    const std::size_t space = numbers.find(' ');
    EXPECT_EQ(Json::parse(json.str())["stream"]["n[]"],
              Json::parse("[" + numbers.substr(0, space) + "," + numbers.substr(space + 1) + "]"));
  }
}

// A class as legacy streamers write it: a count, then that many pointers; signed and floating
// members; a member written only for one kind; a zero-terminated note.
class Bag : public TStreamableBase {
 public:
  // Not owned: a bag deletes none of these, so the test points it at objects that live elsewhere.
  std::vector<TStreamableBase*> items;
  std::int16_t delta = 0;
  double weight = 0;
  bool flag = false;
  std::uint8_t kind = 0;
  std::int32_t extra = 0;
  std::string note;
};

// Writes with the stream's primitives, so nothing but the hand-written kBagLayout tells the tool
// how the fields lie. Both must keep the same fields in the same order.
class BagStreamer : public TStreamerOf<Bag> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(opstream& os) override {
    os.writeWord32(static_cast<std::uint32_t>(obj().items.size()));
    for (const TStreamableBase* item : obj().items) os << item;
    // The cast to unsigned wraps, so -300 goes out as 0xFED4, which the layout's int16 turns back
    // into -300.
    os.writeWord16(static_cast<std::uint16_t>(obj().delta));
    // Copies the double's memory as it is. The layout's float64 is low byte first, so the two
    // agree on a little-endian machine.
    os.writeBytes(&obj().weight, sizeof obj().weight);
    os.writeByte(obj().flag ? 1 : 0);
    os.writeByte(obj().kind);
    // The reader learns from kind, written just before, whether these four bytes are there; the
    // layout's when group tests the same byte.
    if (obj().kind == 1) os.writeWord32(static_cast<std::uint32_t>(obj().extra));
    // size() + 1 takes in the zero that c_str() has at its end, which a cstring field needs.
    os.writeBytes(obj().note.c_str(), obj().note.size() + 1);
  }
  // Empty because bags are written here and then decoded by the tool, not read by the library.
  void Read(ipstream&, std::uint32_t) override {}
};

// Has no stream section of its own: it is appended to kLayout, whose root pointer may lead to a
// bag.
const char kBagLayout[] = R"(
class TBag 1:
    repeat word32 count:
        pointer item
    int16 delta
    float64 weight
    bool flag
    byte kind
    when kind = 1:
        int32 extra
    cstring note
)";

TEST(Inspect, CountedPointersAndOptionalMembersFromTheLibrary) {
  const TStreamableRegistration<Bag, BagStreamer> registration("TBag");
  auto shapes = MakeShapes(3);
  Bag inner;
  inner.weight = -0.0;
  inner.note = "inner";
  Bag outer;
  // Objects are numbered as they are first met: outer is 1, the first shape 2 with the other two
  // nested in it as 3 and 4, and inner is 5. The repeated shape becomes a reference to 2.
  outer.items = {shapes[0].get(), &inner, shapes[0].get(), nullptr};
  outer.delta = -300;
  outer.weight = 2.5;
  outer.flag = true;
  outer.kind = 1;
  outer.extra = -7;
  std::stringbuf buffer;
  opstream out(&buffer);
  // The cast selects the write through a base pointer, which puts a whole record with its class
  // name on the stream.
  out << static_cast<const TStreamableBase*>(&outer);
  ASSERT_TRUE(out.good());
  const std::string bytes = buffer.str();

  Layout layout;
  std::string error;
  ASSERT_TRUE(layout.Parse(std::string(kLayout) + kBagLayout, error)) << error;
  Stream stream;
  Damage damage;
  Decode(bytes, &layout, stream, damage);
  ASSERT_FALSE(damage.found) << damage.what;
  ASSERT_EQ(stream.records.size(), 5u);  // the bag, three shapes, the inner bag
  const Json json = ToJson(stream, damage);
  const Json& bag = json["objects"][0]["fields"];
  EXPECT_EQ(bag["count"], 4);
  EXPECT_EQ(bag["count[]"][1]["item"], Json({{"new", 5}}));
  EXPECT_EQ(bag["count[]"][2]["item"], Json({{"ref", 2}}));
  EXPECT_EQ(bag["count[]"][3]["item"], nullptr);
  EXPECT_EQ(bag["delta"], -300);
  EXPECT_EQ(bag["weight"], 2.5);
  EXPECT_EQ(bag["flag"], true);
  EXPECT_EQ(bag["when kind = 1"], Json({{"extra", -7}}));
  const Json& inner_bag = json["objects"][4]["fields"];
  // kind is 0 in inner, so extra was not written and the key is absent.
  EXPECT_FALSE(inner_bag.contains("when kind = 1"));
  // weight was set to -0.0, whose sign bit alone makes 0x8000000000000000.
  EXPECT_EQ(inner_bag["weight"], Json({{"bits", 0x8000000000000000u}}));
  EXPECT_EQ(inner_bag["note"], "inner");
  ExpectRoundTrip(bytes, &layout);
}

// The standard-type forms, written by pstream_std.h's operators.
const char kStdLayout[] = R"(stream:
    vector numbers:
        int32 item
    map index:
        string key
        vector value:
            float64 item
    array 2 pair:
        int16 item
    optional maybe:
        uint64 value
    variant choice:
        case 0:
            string text
        case 1:
            int64 number
    duration wait
    timepoint at
)";

std::string StdTypesBytes() {
  std::stringbuf buffer;
  opstream out(&buffer);
  const std::map<std::string, std::vector<double>> index = {{"a", {0.5, -2.25}}};
  // Cast to the clock's own tick, whose length differs between standard libraries. The nanoseconds
  // survive in full where that tick is a nanosecond.
  const std::chrono::system_clock::time_point at{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(1704164645123456789))};
  // The count 1,704,164,645,123,456,789 and UINT64_MAX are beyond 2^53, so JSON handling that went
  // through a double would change them. The -5 selects the int64 alternative of the variant, which
  // is index 1.
  out << std::vector<std::int32_t>{-1, 7} << index << std::array<std::int16_t, 2>{-3, 4}
      << std::optional<std::uint64_t>(UINT64_MAX) << std::variant<std::string, std::int64_t>(-5)
      << std::chrono::milliseconds(1500) << at;
  EXPECT_TRUE(out.good());
  return buffer.str();
}

// Rounding INT64_MIN down to whole seconds gives -9,223,372,037, and turning that back into
// nanoseconds falls below int64. The part left above that second is the .145224192 expected here.
// The count -1 shows the same rounding next to the epoch.
TEST(Inspect, TimePointsAtTheEndsOfTheRangeShowTheirInstant) {
  // The outline's instant is worked out without a conversion that overflows at either end.
  Layout layout;
  std::string error;
  ASSERT_TRUE(layout.Parse("stream:\n    timepoint at\n", error)) << error;
  const struct {
    std::int64_t count;
    const char* line;
  } kCases[] = {
      {INT64_MIN, "at: timepoint -9223372036854775808 ns (1677-09-21T00:12:43.145224192Z)\n"},
      {INT64_MAX, "at: timepoint 9223372036854775807 ns (2262-04-11T23:47:16.854775807Z)\n"},
      {-1, "at: timepoint -1 ns (1969-12-31T23:59:59.999999999Z)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    std::stringbuf buffer;
    {
      opstream out(&buffer);
      // Names nanoseconds instead of the clock's own duration, so the counts do not depend on the
      // standard library's tick.
      out << std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>(
          std::chrono::nanoseconds(c.count));
      ASSERT_TRUE(out.good());
    }
    Stream stream;
    Damage damage;
    Decode(buffer.str(), &layout, stream, damage);
    ASSERT_FALSE(damage.found) << damage.offset << ": " << damage.what;
    std::ostringstream outline;
    WriteOutline(stream, outline);
    EXPECT_NE(outline.str().find(c.line), std::string::npos) << outline.str();
  }
}

TEST(Inspect, StandardTypeFormsDecodeAndRoundTrip) {
  Layout layout;
  std::string error;
  ASSERT_TRUE(layout.Parse(kStdLayout, error)) << error;
  const std::string bytes = StdTypesBytes();
  Stream stream;
  Damage damage;
  Decode(bytes, &layout, stream, damage);
  ASSERT_FALSE(damage.found) << damage.offset << ": " << damage.what;
  std::ostringstream outline;
  WriteOutline(stream, outline);
  for (const char* line :
       {"numbers[0-1]: int32 -1 7\n", "index[0]:\n  key: string \"a\"\n",
        "  value[1]:\n    item: float64 -2.25\n", "pair[0-1]: int16 -3 4\n",
        "maybe: optional present\nmaybe value:\n"
        "  value: uint64 18446744073709551615\n",
        "choice: variant 1\nchoice case 1:\n  number: int64 -5\n", "wait: duration 1500\n",
        "at: timepoint 1704164645123456789 ns "
        "(2024-01-02T03:04:05.123456789Z)\n"}) {
    EXPECT_NE(outline.str().find(line), std::string::npos) << line << "\n" << outline.str();
  }
  const Json json = ToJson(stream, damage)["stream"];
  EXPECT_EQ(json["maybe"], true);
  EXPECT_EQ(json["maybe value"]["value"], UINT64_MAX);
  EXPECT_EQ(json["choice case 1"]["number"], -5);
  EXPECT_EQ(json["at"], 1704164645123456789);
  ExpectRoundTrip(bytes, &layout);

  // Damage: an array count other than N, a presence byte other than 0 or 1, an index no case
  // names, a count past the bytes left. Offsets: the header (5), numbers (12), index (29).
  const struct {
    std::size_t at;
    std::string bytes;
    const char* what;
  } kDamage[] = {
      {46, std::string("\x03\x00\x00\x00", 4), "count 3 of array pair is not its 2"},
      {54, std::string("\x02", 1), "presence byte 02 of optional maybe is not 00 or 01"},
      {63, std::string("\x05\x00\x00\x00", 4), "index 5 of variant choice is not one of its cases"},
      {5, std::string("\xff\xff\xff\x0f", 4), "count 268435455 of numbers is more than"},
  };
  for (const auto& c : kDamage) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes;
    damaged.replace(c.at, c.bytes.size(), c.bytes);
    Decode(damaged, &layout, stream, damage);
    EXPECT_TRUE(damage.found);
    EXPECT_EQ(damage.offset, c.at);
    EXPECT_EQ(damage.what.rfind(c.what, 0), 0u) << damage.what;
  }
  // JSON that the forms refuse: another array count, an index without its case.
  const Json good = ToJson((Decode(bytes, &layout, stream, damage), stream), damage);
  for (const auto& edit : {std::pair<const char*, Json>{"pair", 3}, {"choice", 2}}) {
    SCOPED_TRACE(edit.first);
    Json bad = good;
    bad["stream"][edit.first] = edit.second;
    Stream back;
    EXPECT_FALSE(FromJson(bad, &layout, back, error));
  }
  // Layout faults of the new words.
  for (const char* text : {"stream:\n vector v\n", "stream:\n array x v:\n  byte b\n",
                           "stream:\n variant v:\n  byte b\n", "stream:\n variant v:\nstream:\n",
                           "stream:\n variant v:\n  case 0:\n   byte b\n  case 0:\n   byte c\n",
                           "stream:\n optional o:\n"}) {
    SCOPED_TRACE(text);
    Layout bad;
    EXPECT_FALSE(bad.Parse(text, error));
  }
}

// Declared members of the standard types write pstream_std.h's bytes, and their layout says so.
struct Forms : TStreamableBase {
  std::uint64_t big = 0;
  std::vector<std::int32_t> xs;
  std::vector<std::vector<std::int16_t>> rows;
  std::optional<double> maybe;
  std::optional<std::string> note;
};

// unsigned char matters here: a negative char would widen to a negative int and print eight
// digits. The 3-byte buffer takes two digits and the terminating zero.
std::string HexOf(const std::string& bytes) {
  std::string out;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    out += digits;
  }
  return out;
}

TEST(Inspect, DeclaredStandardMembersHaveTheStandardBytes) {
  Forms forms;
  forms.big = 0x0102030405060708u;
  forms.xs = {-2, 3};
  // The second row is empty but still writes its count, the 00000000 in the bytes below.
  forms.rows = {{1}, {}};
  forms.maybe = 0.5;
  std::stringbuf declared_buffer, std_buffer;
  opstream declared(&declared_buffer), standard(&std_buffer);
  // Calls the member forms directly, without a declared class around them, so no record prefix
  // stands between the values and the two buffers can be compared whole.
  detail::FieldForm<std::uint64_t>::Write(declared, forms.big);
  detail::FieldForm<std::vector<std::int32_t>>::Write(declared, forms.xs);
  detail::FieldForm<std::vector<std::vector<std::int16_t>>>::Write(declared, forms.rows);
  detail::FieldForm<std::optional<double>>::Write(declared, forms.maybe);
  detail::FieldForm<std::optional<std::string>>::Write(declared, forms.note);
  standard << forms.big << forms.xs << forms.rows << forms.maybe << forms.note;
  EXPECT_EQ(HexOf(declared_buffer.str()), HexOf(std_buffer.str()));
  EXPECT_EQ(HexOf(declared_buffer.str()),
            "3a01010000"                // the header
            "0807060504030201"          // uint64
            "02000000feffffff03000000"  // vector<int32>: count, -2, 3
            "02000000010000000100"      // vector<vector<int16>>: 2 rows, {1},
            "00000000"                  //   {}
            "01000000000000e03f"        // optional<double>: 01, 0.5
            "00");                      // optional<string>: empty
  // Read back through the declared forms, and a presence byte 2 fails the stream.
  ipstream in(&std_buffer);
  // Filled from the buffer that the operators wrote, so the declared readers are shown to take the
  // other writer's output.
  Forms back;
  detail::FieldForm<std::uint64_t>::Read(in, back.big);
  detail::FieldForm<std::vector<std::int32_t>>::Read(in, back.xs);
  detail::FieldForm<std::vector<std::vector<std::int16_t>>>::Read(in, back.rows);
  detail::FieldForm<std::optional<double>>::Read(in, back.maybe);
  // A value put in beforehand shows that reading an empty optional clears the target.
  back.note = "kept";
  detail::FieldForm<std::optional<std::string>>::Read(in, back.note);
  ASSERT_TRUE(in.good());
  EXPECT_EQ(back.big, forms.big);
  EXPECT_EQ(back.xs, forms.xs);
  EXPECT_EQ(back.rows, forms.rows);
  EXPECT_EQ(back.maybe, forms.maybe);
  EXPECT_FALSE(back.note.has_value());
  std::stringbuf bad(std::string(":\x01\x01\x00\x00\x02", 6));
  ipstream bad_in(&bad);
  // The opposite case: after the presence byte 2 the old value has to stay.
  back.maybe = 1.0;
  detail::FieldForm<std::optional<double>>::Read(bad_in, back.maybe);
  EXPECT_FALSE(bad_in.good());
  EXPECT_EQ(back.maybe, 1.0);
  std::vector<std::string> lines;
  // The three calls append to the same list. An element is described one level further in, by four
  // spaces, so the result can stand in a layout section.
  detail::DescribeMember<std::vector<std::vector<std::int16_t>>>("rows", lines);
  detail::DescribeMember<std::optional<std::string>>("note", lines);
  detail::DescribeMember<std::uint64_t>("big", lines);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"vector rows:", "    vector item:", "        int16 item",
                                      "optional note:", "    string value", "uint64 big"}));
}

// Declared ahead because the next test uses it; the definition stands with the tests of control
// characters.
bool HasControl(const std::string& text);

// The graph: a node per object with its first scalars, an edge per pointer (dashed for a
// back-reference), the first objects only, a legend of the styles drawn, the class graph when
// asked for, and file text escaped for DOT.
TEST(Inspect, DotDrawsObjectsOrClasses) {
  const Layout layout = ShapesLayout();
  {
    auto all = MakeShapes(4);
    std::ostringstream dot;
    Damage damage;
    WriteDot(WriteGraph(all[0].get()), &layout, dot, damage);
    const std::string text = dot.str();
    EXPECT_NE(text.find("n1 [label=\"#1 TCircle\\nx = 0\\ny = 0\\nr = 7\"];"), std::string::npos)
        << text;
    EXPECT_NE(text.find("stream -> n1 [label=\"root\"];"), std::string::npos);
    EXPECT_NE(text.find("n1 -> n2 [label=\"next\"];"), std::string::npos);
    EXPECT_NE(text.find("n2 -> n4 [label=\"peer\", style=dashed, constraint=false];"),
              std::string::npos);
  }
  {
    // Past the default limit: the first objects, and one node for the rest.
    auto all = MakeShapes(static_cast<int>(kDefaultMaxObjects) + 1);
    std::ostringstream dot;
    Damage damage;
    WriteDot(WriteGraph(all[0].get()), &layout, dot, damage);
    const std::string text = dot.str();
    const std::string last = "n" + std::to_string(kDefaultMaxObjects);
    EXPECT_NE(text.find("  " + last + " [label="), std::string::npos) << text;
    EXPECT_EQ(text.find(" n" + std::to_string(kDefaultMaxObjects + 1)), std::string::npos) << text;
    EXPECT_NE(text.find("  more [label=\"1 more object not drawn"), std::string::npos) << text;
    EXPECT_NE(text.find("  " + last + " -> more [label=\"next\"];"), std::string::npos);
  }
  {
    // Five shapes, three drawn: the pointers to #4 and #5 end at "more", by node and style.
    auto all = MakeShapes(5);
    std::ostringstream dot;
    Damage damage;
    WriteDot(WriteGraph(all[0].get()), &layout, dot, damage, DotOptions{3, false});
    const std::string text = dot.str();
    for (const char* line :
         {"  more [label=\"2 more objects not drawn", "  n3 -> more [label=\"next\"];",
          "  n2 -> more [label=\"peer\", style=dashed, constraint=false];",
          "  n3 -> more [label=\"peer\", style=dashed, constraint=false];",
          "  subgraph cluster_legend {",
          "legend1a -> legend1b [label=\"new object: the record nested here\"];",
          "legend2a -> legend2b [label=\"back-reference: to an object written "
          "before\", style=dashed];"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_EQ(text.find(" n4 "), std::string::npos) << text;
    EXPECT_EQ(text.find("embedded"), std::string::npos) << "a legend row for a style not drawn";
  }
  {
    // The class graph, asked for: every object counted, whatever the limit.
    auto all = MakeShapes(static_cast<int>(kDefaultMaxObjects) + 1);
    std::ostringstream dot;
    Damage damage;
    WriteDot(WriteGraph(all[0].get()), &layout, dot, damage, DotOptions{1, true});
    const std::string text = dot.str();
    EXPECT_EQ(text.find(" n1 "), std::string::npos) << "objects drawn in the class graph";
    EXPECT_NE(text.find("c0 [label=\"TCircle\\n51 objects\"];"), std::string::npos) << text;
    EXPECT_NE(text.find("stream -> c0 [label=\"root (1)\"];"), std::string::npos) << text;
    EXPECT_NE(text.find("c0 -> c1 [label=\"next (50)\"];"), std::string::npos) << text;
    EXPECT_NE(text.find("subgraph cluster_legend"), std::string::npos) << text;
  }
  // A class name and a string with quotes, a backslash and controls, and damage.
  Layout strings;
  std::string error;
  ASSERT_TRUE(strings.Parse("class \"\\\x1b *:\n  string s\n", error)) << error;
  const std::string bytes = std::string(":\x01\x01\x00\x00\x02[\x03\x00\x00\x00\"\\\x1b", 14) +
                            std::string(
                                "\x01\x00\x00\x00\x03\x00\x00\x00"
                                "a\"\n",
                                11);
  std::ostringstream dot;
  Damage damage;
  WriteDot(bytes, &strings, dot, damage);
  EXPECT_TRUE(damage.found);
  EXPECT_NE(dot.str().find("n1 [label=\"#1 \\\"\\\\\\\\x1b\\ns = \\\"a\\\\\\\"\\\\x0a\\\"\"];"),
            std::string::npos)
      << dot.str();
  EXPECT_NE(dot.str().find("// decoding stopped at byte 25"), std::string::npos) << dot.str();
  EXPECT_FALSE(HasControl(dot.str()));
}

// A container's elements are labelled by their index, through nested containers and the fields
// of an element; the class graph counts them under NAME "[]". The embedded object has its style.
TEST(Inspect, DotLabelsContainerElementsByIndex) {
  Layout layout;
  std::string error;
  ASSERT_TRUE(
      layout.Parse("stream:\n"
                   "    repeat byte grid:\n"
                   "        repeat byte item:\n"
                   "            pointer item\n"
                   "    repeat byte pairs:\n"
                   "        word32 key\n"
                   "        pointer value\n"
                   "    object whole\n"
                   "class T 1:\n"
                   "    byte b\n",
                   error))
      << error;
  // grid: one row of two (null, then new #1); pairs: (5, back-reference to #1), (6, null); whole:
  // #2 embedded.
  const std::string record = std::string("[\x01\x00\x00\x00T\x01\x00\x00\x00\x07]", 12);
  const std::string bytes = std::string(":\x01\x01\x00\x00\x01\x02\x00\x02", 9) + record +
                            std::string("\x02\x05\x00\x00\x00\x01\x01\x00\x00\x00", 10) +
                            std::string("\x06\x00\x00\x00\x00", 5) + record;
  std::ostringstream objects, classes;
  Damage damage;
  WriteDot(bytes, &layout, objects, damage);
  ASSERT_FALSE(damage.found) << damage.offset << ": " << damage.what;
  for (const char* line :
       {"stream -> n1 [label=\"grid[0][1]\"];",
        "stream -> n1 [label=\"pairs[0].value\", style=dashed, constraint=false];",
        "stream -> n2 [label=\"whole\", arrowhead=diamond];", "n1 [label=\"#1 T\\nb = 7\"];",
        "legend4a -> legend4b [label=\"object embedded by value\", arrowhead=diamond];"}) {
    EXPECT_NE(objects.str().find(line), std::string::npos) << line << "\n" << objects.str();
  }
  WriteDot(bytes, &layout, classes, damage, DotOptions{kDefaultMaxObjects, true});
  for (const char* line : {"stream -> c0 [label=\"grid[][] (1)\"];",
                           "stream -> c0 [label=\"pairs[].value (1)\", style=dashed, "
                           "constraint=false];"}) {
    EXPECT_NE(classes.str().find(line), std::string::npos) << line << "\n" << classes.str();
  }
}

// The summary line: objects by class, the nesting, the size, and where decoding stopped.
TEST(Inspect, SummaryCountsClassesAndNesting) {
  auto all = MakeShapes(5);
  const std::string bytes = WriteGraph(all[0].get());
  const Layout layout = ShapesLayout();
  const struct {
    // In the cut input the header, tag, class name and data version take 22 bytes and x, y and r
    // another 12. The label's length is at 34 and its text starts at 38, where two of the four
    // bytes are left.
    std::string bytes;
    std::string line;
  } kCases[] = {
      {bytes, "summary: 5 objects (3 TCircle, 2 TBox), deepest nesting 5, " +
                  std::to_string(bytes.size()) + " bytes\n"},
      {bytes.substr(0, 40),
       "summary: 1 object (1 TCircle), deepest nesting 1, 40 bytes; decoding "
       "stopped at byte 38: the stream ends inside a string"},
  };
  for (const auto& c : kCases) {
    std::ostringstream summary, outline;
    Damage damage;
    WriteSummary(c.bytes, &layout, summary, damage);
    EXPECT_EQ(summary.str().rfind(c.line, 0), 0u) << summary.str();
    WriteOutline(c.bytes, &layout, outline, damage);
    // The line break in front makes sure that the outline shows the same summary on a line of its
    // own.
    EXPECT_NE(outline.str().find("\n" + summary.str()), std::string::npos) << outline.str();
  }
}

// The program itself: exit codes and what it prints for a damaged file.
// Every file it writes lies in a fresh directory of its own, which is removed afterwards.
class InspectProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/torva-inspect-XXXXXX";
    // mkdtemp replaces the X's in place, hence data() on a string that is not const. If it fails,
    // dir_ stays empty and gtest skips the test body.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // Resolves links in the temporary path, so that Path compares two canonical names.
    dir_ = std::filesystem::canonical(tmpl).string();
  }
  // gtest calls this even after a failed SetUp, and the check keeps an empty name away from
  // remove_all.
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // The path of `name` in the directory, checked to lie inside it.
  std::string Path(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    // Resolves dots and links in the directory part, so a name that leads outside shows up as
    // another parent. weakly_canonical accepts paths that do not exist yet.
    const std::string parent =
        std::filesystem::weakly_canonical(std::filesystem::path(path).parent_path()).string();
    EXPECT_EQ(parent, dir_) << path;
    return path;
  }
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = Path(name);
    // The temporary stream is destroyed at the semicolon, which flushes and closes the file before
    // a program reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  int Run(const std::string& args) {
    // args reach the shell as they are, so callers can add a redirection and have to quote unusual
    // names themselves. out and err are overwritten on each run, so read them before the next one.
    const int status = std::system(("cd '" + dir_ + "' && " + std::string(TORVA_INSPECT_EXE) + " " +
                                    args + " >'" + dir_ + "/out' 2>'" + dir_ + "/err'")
                                       .c_str());
    // No test expects -1, so a command ended by a signal fails the comparison of exit codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Read(const std::string& name) {
    // Opened as binary because encoded streams are read through it too. A file that is not there
    // gives an empty string.
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string dir_;
};

TEST_F(InspectProgram, JsonAndBackThroughFiles) {
  auto all = MakeShapes(3);
  const std::string bytes = WriteGraph(all[0].get());
  const std::string file = Put("shapes.dat", bytes);
  const std::string layout = Put("shapes.layout", kLayout);
  EXPECT_EQ(Run("--layout " + layout + " " + file), 0);
  EXPECT_NE(Read("out").find("root: new #1 TCircle"), std::string::npos);
  // Joins the option and its value with an equals sign, where the run above gives them as two
  // words; both spellings have to work.
  EXPECT_EQ(Run("--layout=" + layout + " --json " + file), 0);
  // Copied to a file of its own at once, because the next run overwrites out.
  const std::string json = Put("shapes.json", Read("out"));
  EXPECT_EQ(Run("--layout " + layout + " --encode " + json + " " + dir_ + "/back.dat"), 0);
  EXPECT_EQ(Read("back.dat"), bytes);
}

// JSON that the encoder cannot take whole is a fault: a field missing (a base part's too), a
// key it does not know or one given twice, a number out of range. Each names the field and the
// byte where it stands, and writes nothing.
TEST_F(InspectProgram, EncodeRefusesJsonItCannotTakeWhole) {
  auto all = MakeShapes(1);
  const std::string layout = Put("shapes.layout", kLayout);
  ASSERT_EQ(Run("--layout " + layout + " --json " + Put("s.dat", WriteGraph(all[0].get()))), 0);
  const std::string json = Read("out");
  const std::string label = "\"label\": \"obj0\",";
  ASSERT_NE(json.find(label), std::string::npos) << json;
  const std::string r = "\"r\": ";
  ASSERT_NE(json.find(r), std::string::npos) << json;
  const struct {
    const char* fault;
    std::string from, to;
    const char* message;
  } kCases[] = {
      {"base field missing", label, "", "objects[0].fields.base TShape.label: missing"},
      {"unknown field", r, "\"radius\": 1, " + r, "objects[0].fields.radius: unknown field"},
      {"misspelt key", "\"fields\"", "\"field\"", "objects[0]: an object with class"},
      {"duplicate key", r, r + "1, " + r, "objects[0].fields.r: the key appears twice"},
      {"out of range", r, r + "1e400, \"q\": ", "objects[0].fields.r: the number 1e400 is out"},
      {"beyond 64 bits", r, r + "18446744073709551616, \"q\": ", "objects[0].fields.r: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fault);
    std::string text = json;
    const std::size_t at = text.find(c.from);
    text.replace(at, c.from.size(), c.to);
    const std::string file = Put("bad.json", text);
    EXPECT_EQ(Run("--layout " + layout + " --encode " + file + " " + Path("bad.dat")), 2);
    const std::string err = Read("err");
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    const std::size_t mark = err.find(": at byte ");
    ASSERT_NE(mark, std::string::npos) << err;
    const std::size_t offset = std::stoul(err.substr(mark + 10));
    // The value at fault, or the object around it where the fault is what the object lacks.
    EXPECT_GT(offset, json.find("\"objects\"")) << err;
    EXPECT_LE(offset, at + c.to.size()) << err;
    EXPECT_FALSE(std::filesystem::exists(Path("bad.dat")));
  }
}

// A program's own classes, declared once: the file it writes and the layout it writes decode,
// go to JSON and back byte for byte, and draw, through the program itself.
struct Node : TStreamableBase {
  std::string name;
  std::int32_t offset = 0;
  double weight = 0;
  std::optional<std::int64_t> stamp;
  std::vector<std::uint16_t> counts;
  // Not owned; the test keeps the nodes on its stack, so one can appear twice here.
  std::vector<Node*> children;
};

TEST_F(InspectProgram, DeclaredClassesDecodeRoundTripAndDraw) {
  const TDeclaredClass<Node> declaration("TNode", 1,
                                         {{"name", &Node::name},
                                          {"offset", &Node::offset},
                                          {"weight", &Node::weight},
                                          {"stamp", &Node::stamp},
                                          {"counts", &Node::counts},
                                          {"children", &Node::children}});
  Node leaf, root;
  leaf.name = "leaf";
  leaf.offset = -40;
  leaf.weight = 0.25;
  leaf.counts = {7, 65535};
  root.name = "root";
  root.offset = 3;
  root.weight = -1.5;
  root.stamp = -2;
  root.children = {&leaf, nullptr, &leaf};
  std::stringbuf buffer;
  opstream out(&buffer);
  out << static_cast<const TStreamableBase*>(&root);
  ASSERT_TRUE(out.good());
  const std::string bytes = buffer.str();
  std::ostringstream layout_text;
  ASSERT_TRUE(WriteLayouts(layout_text));
  const std::string file = Put("nodes.dat", bytes);
  const std::string layout = Put("nodes.layout", layout_text.str());

  ASSERT_EQ(Run("--layout " + layout + " " + file), 0) << Read("err") << layout_text.str();
  const std::string outline = Read("out");
  for (const char* line :
       {"root: new #1 TNode", "  offset: int32 3\n", "  weight: float64 -1.5\n",
        "  stamp: optional present\n", "    value: int64 -2\n", "  counts: word32 0\n",
        "  children: word32 3\n", "    item: new #2 TNode", "      offset: int32 -40\n",
        "      stamp: optional empty\n", "      counts[0-1]: word16 7 65535\n", "    item: null\n",
        "    item: back-reference to #2\n"}) {
    EXPECT_NE(outline.find(line), std::string::npos) << line << "\n" << outline;
  }
  ASSERT_EQ(Run("--layout " + layout + " --json " + file), 0) << Read("err");
  const std::string json = Put("nodes.json", Read("out"));
  ASSERT_EQ(Run("--layout " + layout + " --encode " + json + " " + Path("back.dat")), 0)
      << Read("err");
  EXPECT_EQ(Read("back.dat"), bytes);
  ASSERT_EQ(Run("--layout " + layout + " --dot " + file), 0) << Read("err");
  const std::string dot = Read("out");
  EXPECT_NE(dot.find("n1 [label=\"#1 TNode"), std::string::npos) << dot;
  EXPECT_NE(dot.find("n1 -> n2 [label=\"children[0]\"];"), std::string::npos) << dot;
  EXPECT_NE(dot.find("n1 -> n2 [label=\"children[2]\", style=dashed"), std::string::npos) << dot;
}

TEST_F(InspectProgram, DamagedFileExitsWithOffset) {
  auto all = MakeShapes(3);
  const std::string bytes = WriteGraph(all[0].get());
  // The cut falls two bytes into the text of the first label, so the root's line can be shown but
  // its record has no end.
  const std::string file = Put("cut.dat", bytes.substr(0, 40));
  const std::string layout = Put("shapes.layout", kLayout);
  EXPECT_EQ(Run("--layout " + layout + " " + file), 1);
  EXPECT_NE(Read("err").find("damaged at byte"), std::string::npos) << Read("err");
  // What was decoded before the damage still goes to standard output, while the message goes to
  // standard error.
  EXPECT_NE(Read("out").find("root: new #1 TCircle"), std::string::npos);
  // The exit codes differ by cause: 1 for damage, 2 for a wrong command line and 3 for a file that
  // cannot be read.
  EXPECT_EQ(Run("--bogus " + file), 2);
  EXPECT_EQ(Run(dir_ + "/missing.dat"), 3);
}

// A layout that describes too little or too much of a record: its own exit code, naming the
// record, and what came before still shown.
TEST_F(InspectProgram, LayoutThatDoesNotFitExitsWithFour) {
  auto all = MakeShapes(3);
  const std::string file = Put("shapes.dat", WriteGraph(all[0].get()));
  std::string too_little = kLayout, too_much = kLayout;
  too_little.replace(too_little.find("    pointer peer\n"), 17, "");
  too_much.replace(too_much.find("    pointer peer\n"), 17, "    pointer peer\n    byte extra\n");
  for (const std::string& text : {too_little, too_much}) {
    const std::string layout = Put("misfit.layout", text);
    for (const char* mode : {"", "--json ", "--summary ", "--dot "}) {
      SCOPED_TRACE(std::string(mode) + text);
      EXPECT_EQ(Run(mode + std::string("--layout ") + layout + " " + file), 4);
      EXPECT_NE(Read("err").find("the layout does not fit record #"), std::string::npos)
          << Read("err");
      EXPECT_NE(Read("err").find("(TCircle, data version 1, at offset "), std::string::npos);
      EXPECT_NE(Read("err").find(" left from there"), std::string::npos) << Read("err");
    }
  }
  // The byte found where the end mark should be, in hex as the dump shows it: the peer's tag.
  EXPECT_EQ(Run("--layout " + Put("misfit.layout", too_little) + " " + file), 4);
  EXPECT_NE(Read("err").find("which holds 01, not the record's end 5d ']'"), std::string::npos)
      << Read("err");
}

// A class that the layout does not describe stops decoding without damage: said on standard error
// in every mode, with exit 0, or 4 with --strict.
TEST_F(InspectProgram, UndescribedClassIsSaidAndStrictMakesItFour) {
  auto all = MakeShapes(4);
  const std::string file = Put("shapes.dat", WriteGraph(all[0].get()));
  const std::string text = kLayout;
  const std::string circles = Put("circles.layout", text.substr(0, text.find("class TBox")));
  const std::string said =
      "shapes.dat: decoding stopped at byte 56: the layout does not describe what follows in "
      "record #2 (TBox, data version 2)\n";
  for (const char* mode : {"", "--json ", "--summary ", "--dot ", "--dot --classes "}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Run(mode + std::string("--layout ") + circles + " " + file), 0);
    EXPECT_NE(Read("err").find(said), std::string::npos) << Read("err");
    EXPECT_EQ(Run(mode + std::string("--strict --layout ") + circles + " " + file), 4);
    EXPECT_NE(Read("err").find(said), std::string::npos) << Read("err");
  }
  // Described in full, --strict changes nothing.
  EXPECT_EQ(Run("--strict --layout " + Put("shapes.layout", kLayout) + " " + file), 0);
  EXPECT_EQ(Read("err"), "");
}

// --dot's options, and the help that names the manual page.
TEST_F(InspectProgram, DotOptionsAndHelp) {
  auto all = MakeShapes(4);
  const std::string file = Put("shapes.dat", WriteGraph(all[0].get()));
  const std::string layout = "--layout " + Put("shapes.layout", kLayout) + " ";
  const struct {
    std::string args;
    int code;
    const char* out;  // expected in standard output
    const char* err;  // expected in standard error
  } kCases[] = {
      {layout + "--dot --max-objects 2 " + file, 0, "2 more objects not drawn", ""},
      {layout + "--dot --max-objects=3 " + file, 0, "1 more object not drawn", ""},
      {layout + "--dot --max-objects 4 " + file, 0, "n4 [label=", ""},
      {layout + "--dot --classes " + file, 0, "c0 [label=\"TCircle\\n2 objects\"];", ""},
      {layout + "--dot --max-objects 0 " + file, 2, "",
       "--max-objects takes a count of 1 to 4294967295, not '0'"},
      {layout + "--dot --max-objects 4294967296 " + file, 2, "", "not '4294967296'"},
      {layout + "--dot --max-objects 2x " + file, 2, "", "not '2x'"},
      {layout + "--classes " + file, 2, "", "--classes and --max-objects go with --dot"},
      {layout + "--max-objects 2 " + file, 2, "", "go with --dot"},
      {layout + "--dot --classes --max-objects 2 " + file, 2, "", "which --classes does not draw"},
      {"--help", 0, "man torva-inspect", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Run(c.args), c.code) << Read("err");
    EXPECT_NE(Read("out").find(c.out), std::string::npos) << Read("out");
    EXPECT_NE(Read("err").find(c.err), std::string::npos) << Read("err");
  }
  EXPECT_EQ(Read("out").find("README"), std::string::npos) << "the help names a file not installed";
}

// A directory, a FIFO without a writer or a missing file, in each of the three input roles: a
// reported failure with the system's reason, never an abort or a wait without end.
TEST_F(InspectProgram, UnreadableInputsExitWithTheReason) {
  auto all = MakeShapes(2);
  const std::string stream = Put("shapes.dat", WriteGraph(all[0].get()));
  const std::string layout = Put("shapes.layout", kLayout);
  const std::string json = Put("shapes.json", "{\"header\": null, \"raw\": \"\"}");
  const std::string dir = Path("sub");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string missing = Path("missing");
  const std::string out = Path("back.dat");
  const struct {
    const char* role;
    std::string args;
    const char* reason;
  } kCases[] = {
      {"stream: directory", dir, "Is a directory"},
      {"stream: missing", missing, "No such file or directory"},
      {"layout: directory", "--layout " + dir + " " + stream, "Is a directory"},
      {"json: directory", "--layout " + layout + " --encode " + dir + " " + out, "Is a directory"},
      {"json: missing", "--encode " + missing + " " + out, "No such file or directory"},
      {"output: directory", "--encode " + json + " " + dir, "Is a directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(Run(c.args), 3);
    EXPECT_NE(Read("err").find(c.reason), std::string::npos) << Read("err");
  }
}

// A FIFO is read as any reader reads one: the tool waits for a writer that comes late, then reads
// all it writes.
TEST_F(InspectProgram, FifoWaitsForItsWriter) {
  auto all = MakeShapes(3);
  const std::string bytes = WriteGraph(all[0].get());
  const std::string layout = Put("shapes.layout", kLayout);
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    usleep(200 * 1000);  // the reader is in open() by then, or comes later: both must work
    std::ofstream(fifo, std::ios::binary) << bytes;
    _exit(0);
  }
  EXPECT_EQ(Run("--layout " + layout + " " + fifo), 0) << Read("err");
  EXPECT_NE(Read("out").find("root: new #1 TCircle"), std::string::npos) << Read("out");
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// An output file is replaced whole: on a full disk the old file stays as it was, and no
// temporary is left beside it. Standard output and a FIFO are written as they stand.
TEST_F(InspectProgram, EncodeOnAFullDiskKeepsTheOldFile) {
  const std::string disk = Path("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  }
  const std::string old_bytes(20005, 'o');
  std::ofstream(disk + "/out.dat", std::ios::binary) << old_bytes;
  const std::string big = Put("big.json", "{\"header\": {\"version\": 257}, \"raw\": \"" +
                                              std::string(2 * 70000, 'a') + "\"}");
  const std::string small = Put("small.json", "{\"header\": {\"version\": 257}, \"raw\": \"5d\"}");
  EXPECT_EQ(Run("--encode " + big + " " + disk + "/out.dat"), 3);
  EXPECT_NE(Read("err").find("No space left on device"), std::string::npos) << Read("err");
  EXPECT_EQ(Read("disk/out.dat"), old_bytes);
  EXPECT_EQ(Run("--encode " + small + " " + disk + "/out.dat"), 0) << Read("err");
  EXPECT_EQ(Read("disk/out.dat").size(), 6u);
  std::size_t names = 0;
  for (const auto& entry : std::filesystem::directory_iterator(disk)) {
    EXPECT_EQ(entry.path().filename(), "out.dat");
    ++names;
  }
  EXPECT_EQ(names, 1u);
  EXPECT_EQ(umount(disk.c_str()), 0);
  EXPECT_EQ(Run("--encode " + small + " -"), 0) << Read("err");
  EXPECT_EQ(Read("out").size(), 6u);
}

// The output is replaced by the library's one rule: a link to a file is followed, and the file
// it names is replaced while the link stays; a dangling link and a read-only file are refused and
// nothing is created or changed.
TEST_F(InspectProgram, EncodeReplacesByTheLibrarysRule) {
  const std::string json = Put("small.json", "{\"header\": {\"version\": 257}, \"raw\": \"5d\"}");
  const std::string target = Put("target", "old");
  const std::string link = Path("link.dat");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(Run("--encode " + json + " " + link), 0) << Read("err");
  EXPECT_EQ(Read("target").size(), 6u);
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  const std::string dangling = Path("dangling.dat");
  ASSERT_EQ(symlink(Path("nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(Run("--encode " + json + " " + dangling), 3);
  EXPECT_NE(lstat(Path("nowhere").c_str(), &info), 0);

  const std::string readOnly = Put("read-only.dat", "keep");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  EXPECT_EQ(Run("--encode " + json + " " + readOnly), 3);
  EXPECT_EQ(Read("read-only.dat"), "keep");
}

// The sanitizers map shadow memory of their own, far past any small address-space bound.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Runs `read` in a child whose address space may grow by `room` bytes: its exit code, 2 when the
// memory ran out.
int WithAddressRoom(std::size_t room, const std::function<bool()>& read) {
  const pid_t child = fork();
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const rlim_t bound = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + room;
    const struct rlimit limit { bound, bound };
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    try {
      _exit(read() ? 0 : 1);
    } catch (const std::bad_alloc&) {
      _exit(2);
    }
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The buffer grows to the bound and no further, and a file with a size is read into a buffer of
// that size: neither doubles past what it needs.
TEST(InspectFiles, ReadsStayNearTheirSize) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers map address space of their own";
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // Doubling past the bound would take 64 MiB more while the 32 read so far are copied.
  const std::uint64_t limit = 33 * kMiB;
  EXPECT_EQ(WithAddressRoom(80 * kMiB,
                            [&] {
                              std::string bytes, error;
                              return !ReadInput("/dev/zero", limit, bytes, error) &&
                                     error == std::strerror(EFBIG);
                            }),
            0);
  char name[] = "/tmp/torva-inspect-sparse-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const off_t size = 24 * kMiB + 1;  // doubling would reach 32 MiB while 16 are copied
  EXPECT_EQ(ftruncate(fd, size), 0);
  close(fd);
  EXPECT_EQ(WithAddressRoom(40 * kMiB,
                            [&] {
                              std::string bytes, error;
                              return ReadInput(name, limit, bytes, error) &&
                                     bytes.size() == static_cast<std::size_t>(size);
                            }),
            0);
  unlink(name);
}

// The bound holds for files that have no size: /dev/zero stops at it, with the reason of EFBIG.
TEST(InspectFiles, ReadsStopAtTheLimit) {
  std::string bytes, error;
  EXPECT_FALSE(ReadInput("/dev/zero", 1 << 20, bytes, error));
  EXPECT_EQ(error, std::strerror(EFBIG));
  // A refused read has to leave nothing behind, not the first 1,048,576 bytes that fitted the
  // limit.
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(ReadInput("/dev/null", 1 << 20, bytes, error)) << error;
  EXPECT_TRUE(bytes.empty());
}

// True when `text` holds a byte that a terminal could take as a control: C0 other than a line
// break, DEL, or 0x80..0x9F (raw, or as the second byte of U+0080..U+009F).
bool HasControl(const std::string& text) {
  // Goes by single bytes, so a longer UTF-8 character with a continuation byte from 0x80 to 0x9F
  // would count as well. Test text has to avoid those: the accented e below is C3 A9, and U+00A0
  // is C2 A0, just past the range.
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n') || (c >= 0x7F && c < 0xA0)) return true;
  }
  return false;
}

// A string field holding each kind of control reaches the outline and the JSON text escaped.
TEST(Inspect, ControlCharactersAreEscapedInTheOutlineAndJson) {
  const struct {
    const char* name;
    // The literals with 9b are split in two because a hex escape takes in the hex digits after it,
    // and the 2 that follows is one.
    std::string text;
    const char* outline;  // what the outline shows between the quotes
  } kCases[] = {
      {"ESC and BEL", "a\x1b]0;x\x07", "a\\x1b]0;x\\x07"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"C1 as a raw byte",
       "a\x9b"
       "2J",
       "a\\x9b2J"},
      {"C1 as U+009B",
       "a\xc2\x9b"
       "2J",
       "a\\u009b2J"},
      {"other UTF-8 is kept", "caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},
  };
  Layout layout;
  std::string error;
  ASSERT_TRUE(layout.Parse("stream:\n string s\n", error)) << error;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bytes(":\x01\x01\x00\x00", 5);
    // Writes the length as one byte and three zeros, which is right for texts shorter than 256
    // bytes.
    bytes += std::string(1, static_cast<char>(c.text.size())) + std::string(3, '\0') + c.text;
    Stream stream;
    Damage damage;
    Decode(bytes, &layout, stream, damage);
    ASSERT_FALSE(damage.found) << damage.what;
    std::ostringstream outline;
    WriteOutline(stream, outline);
    EXPECT_FALSE(HasControl(outline.str())) << outline.str();
    EXPECT_NE(outline.str().find(std::string("\"") + c.outline + "\""), std::string::npos)
        << outline.str();
    const std::string json = JsonText(ToJson(stream, damage), 1);
    EXPECT_FALSE(HasControl(json)) << json;
    ExpectRoundTrip(bytes, &layout);
    // The escaped JSON reads back as the same text.
    Stream back;
    ASSERT_TRUE(FromJson(Json::parse(json), &layout, back, error)) << error;
    ASSERT_EQ(back.top.size(), 1u);
    // Looks at the text itself: a raw 9B byte and the character U+009B need different escapes, or
    // they would come back as the same string.
    EXPECT_EQ(back.top[0].value.text, c.text);
  }
}

// Long text is passed over many bytes at a time: a byte to escape is found wherever it stands,
// before, across and after each block, in the outline, the JSON and the checks of UTF-8.
TEST(Inspect, EscapesAreFoundAnywhereInLongText) {
  const struct {
    const char* name;
    std::string bytes;
    const char* escaped;  // Escaped
    const char* quoted;   // QuotedText
    bool utf8;
  } kCases[] = {
      {"NUL", std::string(1, '\0'), "\\x00", "\\x00", true},
      {"US", "\x1f", "\\x1f", "\\x1f", true},
      {"DEL", "\x7f", "\\x7f", "\\x7f", true},
      {"C1 raw", "\x80", "\\x80", "\\x80", false},
      {"0xFF", "\xff", "\\xff", "\\xff", false},
      {"C1 as UTF-8", "\xc2\x85", "\\u0085", "\\u0085", true},
      {"UTF-8 kept", "\xc3\xa9", "\xc3\xa9", "\xc3\xa9", true},
      {"quote", "\"", "\"", "\\\"", true},
      {"backslash", "\\", "\\", "\\\\", true},
  };
  Layout layout;
  std::string error;
  ASSERT_TRUE(layout.Parse("stream:\n string s\n", error)) << error;
  constexpr std::size_t kLength = 40;  // past two blocks of 16
  for (const auto& c : kCases) {
    for (std::size_t at = 0; at <= kLength; ++at) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
      const std::string before(at, 'x'), after(kLength - at, 'y');
      const std::string text = before + c.bytes + after;
      EXPECT_EQ(Escaped(text), before + c.escaped + after);
      EXPECT_EQ(QuotedText(text), before + c.quoted + after);
      EXPECT_EQ(IsUtf8(text), c.utf8);
      std::string bytes(":\x01\x01\x00\x00", 5);
      bytes += std::string(1, static_cast<char>(text.size())) + std::string(3, '\0') + text;
      ExpectRoundTrip(bytes, &layout);  // the JSON written as decoded is the JSON library's
    }
  }
}

// Messages quote layout text, JSON text, class names and file names: all of it escaped.
TEST_F(InspectProgram, MessagesEscapeControlCharacters) {
  const std::string layout = Put("shapes.layout", kLayout);
  const std::string bad_layout = Put("bad.layout", "class A 1:\n  \x1b[31m\x07 x\n");
  const std::string bad_hex = Put("hex.json", "{\"header\": null, \"raw\": \"\x1b\x07\"}");
  const std::string bad_class =
      Put("class.json",
          "{\"header\": {\"version\": 257}, \"stream\": {\"root\": {\"new\": 1}}, \"objects\": "
          "[{\"object\": 1, \"class\": \"T\x7f\xc2\x9b\", \"version\": 1, \"fields\": {}}]}");
  const std::string bad_name = Put("name\x1b[2J.dat", "");
  // The 17 bytes end right after the data version. suffix_layout gives the class no fields, so the
  // closing bracket is due next, and the damage message has a class name of ESC and DEL to show.
  const std::string suffix = Put("suffix.dat", std::string(":\x01\x01\x00\x00\x02[\x02\x00\x00\x00"
                                                           "\x1b\x7f\x01\x00\x00\x00X",
                                                           17));
  const std::string suffix_layout = Put("suffix.layout", "class \x1b\x7f 1:\n");
  const struct {
    const char* name;
    // In the file name case an x is added to the path, so that the file does not exist. The single
    // quotes keep the shell from interpreting the ESC and the bracket in it.
    std::string args;
    int code;
  } kCases[] = {
      {"layout text", bad_layout + " " + layout, 2},
      {"layout word", "--layout " + bad_layout + " " + layout, 2},
      {"JSON hex digit", "--encode " + bad_hex + " " + Path("out.dat"), 2},
      {"JSON class name", "--layout " + layout + " --encode " + bad_class + " " + Path("o.dat"), 2},
      {"file name", "'" + bad_name + "x'", 3},
      {"class name in damage", "--layout " + suffix_layout + " " + suffix, 1},
      {"class name in damage, JSON", "--json --layout " + suffix_layout + " " + suffix, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The exit code shows that the intended failure was reached; without it an escaped message
    // from some other error would pass.
    EXPECT_EQ(Run(c.args), c.code);
    EXPECT_FALSE(HasControl(Read("err"))) << Read("err");
    EXPECT_FALSE(HasControl(Read("out"))) << Read("out");
  }
}

// "--" ends the options, "-" is standard input or output, and a JSON syntax error names its byte.
TEST_F(InspectProgram, ConventionsOfTheCommandLine) {
  auto all = MakeShapes(3);
  const std::string bytes = WriteGraph(all[0].get());
  const std::string file = Put("shapes.dat", bytes);
  // Used by its bare name, which works because Run changes into the directory first; a full path
  // would not start with a dash.
  Put("-shapes.dat", bytes);
  const std::string layout = Put("shapes.layout", kLayout);
  ASSERT_EQ(Run("--layout " + layout + " --json " + file), 0);
  const std::string json = Put("shapes.json", Read("out"));
  // Counted from 0, byte 14 is the closing brace, where the word nul breaks off.
  const std::string bad_json = Put("bad.json", "{\"header\": nul}");
  const struct {
    const char* name;
    std::string args;
    int code;
    const char* out;  // expected in standard output
    const char* err;  // expected in standard error
  } kCases[] = {
      {"-- ends the options", "--layout " + layout + " -- -shapes.dat", 0, "root: new #1 TCircle",
       ""},
      {"without --, an option", "--layout " + layout + " -shapes.dat", 2, "", "unknown option"},
      {"- is standard input", "--layout " + layout + " - <" + file, 0, "root: new #1 TCircle", ""},
      {"- is standard input for JSON",
       "--layout " + layout + " --encode - " + Path("b.dat") + " <" + json, 0, "", ""},
      {"JSON syntax error", "--encode " + bad_json + " " + Path("c.dat"), 2, "",
       "not valid JSON at byte 14"},
      {"option value missing", "--layout", 2, "", "option --layout needs a value"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.args), c.code) << Read("err");
    // An empty expected text is found in any output, so the rows with one leave that stream
    // unchecked.
    EXPECT_NE(Read("out").find(c.out), std::string::npos) << Read("out");
    EXPECT_NE(Read("err").find(c.err), std::string::npos) << Read("err");
  }
  // Written by the case that took its JSON from standard input, so this holds the result of that
  // run to the original bytes.
  EXPECT_EQ(Read("b.dat"), bytes);
  // OUT "-": the stream's bytes on standard output.
  EXPECT_EQ(Run("--layout " + layout + " --encode " + json + " -"), 0);
  // Equality, not a search: standard output must carry nothing beside the stream.
  EXPECT_EQ(Read("out"), bytes);
}

}  // namespace
}  // namespace torva::streamtool
