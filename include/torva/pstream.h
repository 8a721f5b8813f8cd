// SPDX-License-Identifier: MIT
// Persistent streams: typed values and whole graphs of polymorphic objects, written to a byte
// stream and read back with the same shape (shared objects and cycles included).
//
// `opstream` writes and `ipstream` reads, each over a std::streambuf that it points to but does
// not own. Every value goes out in a fixed little-endian encoding; an output stream starts with
// the version header 3A 01 01 00 00 and an input stream reads it first, so that older streams
// (without a header, or of version 0x100) are read in their own encodings. Objects derive from
// `TStreamableBase` and are registered by name (see TStreamableRegistration below):
//
//   std::stringbuf bytes;
//   torva::opstream out(&bytes);
//   out << root;                        // the root object, every object it reaches, once each
//   torva::ipstream in(&bytes);         // reads the header
//   Shape* back = nullptr;  in >> back; // the same graph; the caller owns the objects read
//
// The streams over files (ofpstream, ifpstream, fpstream, safe_ofpstream) are in
// <torva/fpstream.h>.
//
// Failures never throw: they set the stream's state bits (eofbit, failbit, badbit, hardfail as in
// the iostream classes), after which every operation does nothing until clear() is called, so a
// sequence of reads or writes needs one test at its end. The one exception is an object of a
// class that is not registered: that throws `xmsg` "Attempt to stream unregistered type 'NAME'"
// (an input stream of untrusted bytes can fail instead: ipstream::failOnUnregisteredType).
//
// Plain arithmetic values have no operators here, so that no width is picked silently: write
// them with writeByte, writeWord16 and writeWord32 (the widths of the old files), or include
// <torva/pstream_std.h> for every arithmetic type at its own width and for the standard
// containers and smart pointers. `os << 0` is such a value too, not a null object pointer
// (write `nullptr` for that).
//
// warning: object numbers are 16-bit. One stream carries at most 65,534 objects between seeks;
// the next registration fails the stream (failbit) instead of wrapping the numbers.
// Records nest as deep as the graph, on stack segments mapped as needed; where none can be mapped,
// nesting goes on while 256 KiB of the thread's stack remain free (thousands of levels on a
// default 8 MiB stack), and a deeper record fails the stream (failbit).
//
// A stream that is destroyed hands its object table, emptied but with the storage it grew, to
// the next stream of its direction made on the same thread (which starts as a new one would):
// one of each direction is kept per thread until the thread ends (each at most about 3 MiB, after
// a stream of 65,534 objects).
#ifndef TORVA_PSTREAM_H
#define TORVA_PSTREAM_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L
#include <torva/frame.h>
#include <torva/internal/forms.h>
#include <torva/internal/stream_state.h>
#include <torva/objtable.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <memory>
#include <new>
#include <streambuf>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace torva {

class TStreamableBase;
class TStreamableTypes;
class TStreamer;
class ObjectBuilder;
class ipstream;
class opstream;

// The state shared by the input and output streams: the buffer and the state bits. A virtual
// base of ipstream, opstream and fpbase (fpstream.h), so a stream of both directions holds one of
// each.
class TORVA_API pstream {
 public:
  enum : std::uint8_t {
    goodbit = 0x00,
    eofbit = 0x01,
    failbit = 0x02,
    badbit = 0x04,
    hardfail = 0x80,
  };
  using seek_dir = std::ios_base::seekdir;

  // Attaches `sb` (not owned) with a good state; a null `sb` leaves the stream bad.
  explicit pstream(std::streambuf* sb);
  virtual ~pstream();
  pstream(const pstream&) = delete;
  pstream& operator=(const pstream&) = delete;

  // State queries in the manner of the iostream classes.
  int rdstate() const { return state; }
  bool good() const { return state == 0; }
  bool eof() const { return (state & eofbit) != 0; }
  bool fail() const { return (state & (failbit | badbit | hardfail)) != 0; }
  bool bad() const { return (state & (badbit | hardfail)) != 0; }
  explicit operator bool() const { return !fail(); }
  bool operator!() const { return fail(); }
  // Sets the state to `newState` (default: good). Clearing rewinds nothing.
  void clear(int newState = 0) { state = static_cast<std::uint8_t>(newState); }
  // The buffer attached; while bytes read ahead for a container count (pstream_std.h) are
  // unread, the input stream's staging buffer, which reads them and then the buffer attached;
  // and during an object write (see opstream) to a buffer with little or no put area, the output
  // stream's gathering block, which hands its bytes on to the buffer attached, in order.
  std::streambuf* rdbuf() const { return buffer; }

  // The one registry of streamable classes; null while no registration record exists.
  static TStreamableTypes* types;
  // Creates the registry if there is none.
  static void initTypes();
  // Destroys the registry (never the records) and sets `types` to null.
  static void releaseTypes();

 protected:
  // Leaves the buffer null; a derived class attaches one with init() before use.
  pstream();
  // Attaches `sb` and sets the state to good (badbit when `sb` is null).
  void init(std::streambuf* sb);
  // Records a failure: the state becomes `bit`, keeping hardfail if it was set.
  void setstate(int bit);

  std::streambuf* buffer = nullptr;
  std::uint8_t state = 0;
};

// The input stream. Construct it over a buffer (which reads the version header at once), or
// derive from it and call readVersion() after attaching a buffer.
class TORVA_API ipstream : virtual public pstream {
 public:
  // Attaches `sb`, starts an empty object table and reads the version header.
  explicit ipstream(std::streambuf* sb);
  ~ipstream() override;

  // The buffer's input position, or -1 (failbit when the buffer reports -1). A query that fails
  // (a pipe) changes nothing else: after clear() the next read takes the next byte.
  std::streamoff tellg();
  // Repositions, then empties the object table; objects are numbered from 1 again. A seek that
  // fails sets failbit and changes nothing else (position, buffered input and table stay).
  ipstream& seekg(std::streamoff pos);
  ipstream& seekg(std::streamoff off, seek_dir dir);

  // One byte; at end of input 0xFF with failbit (badbit when a file buffer's read fails).
  std::uint8_t readByte() {
    if (state != 0) return 0;
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      readStopped(failbit);
      return 0xFF;
    }
    return static_cast<std::uint8_t>(c);
  }
  // n raw bytes; on a short read failbit, and `data` holds the bytes that did arrive.
  void readBytes(void* data, std::size_t n) {
    if (state != 0 || n == 0) return;
    if (n <= detail::kInPlaceLimit &&
        static_cast<std::size_t>(detail::BufferAreas::GetRoom(*buffer)) >= n) {
      std::memcpy(data, detail::BufferAreas::GetNext(*buffer), n);
      detail::BufferAreas::GetAdvance(*buffer, static_cast<int>(n));
      return;
    }
    readBytesBuffered(data, n);
  }
  // n raw bytes through a temporary that grows only as the bytes arrive; on a short read (or
  // when memory runs out) failbit, and `data` is left untouched.
  void freadBytes(void* data, std::size_t n);
  // Little-endian words; a short read gives 0 with failbit.
  std::uint16_t readWord16();
  std::uint32_t readWord32() {
    if (state != 0) return 0;
    if (detail::BufferAreas::GetRoom(*buffer) >= 4) {  // all four in the get area
      const auto* bytes =
          reinterpret_cast<const unsigned char*>(detail::BufferAreas::GetNext(*buffer));
      const std::uint32_t w = wire::Word32At(bytes);
      detail::BufferAreas::GetAdvance(*buffer, 4);
      return w;
    }
    return readWord32Buffered();
  }
  // A word written with writeWord32: 4 bytes, or 2 in a stream without a header.
  std::uint32_t readWord();
  // The length of the next string, 0xFFFFFFFF for the null string (a one-byte length, 0xFF for
  // null, in streams of version 0x100 and below).
  std::uint32_t readStringLength();
  // The next string in a new char array that the caller releases with delete[], or null (the
  // null string, a failed stream, or a string that stops short, which also sets failbit). Memory
  // grows only as the characters arrive, so a damaged length costs no more than the input.
  char* readString();
  char* freadString();
  // The next string into `buf` of `maxLen` characters counting the terminating zero; returns
  // `buf`, or null. A string too long for `buf` is left unread and the state is not changed.
  // A string that stops short sets failbit and returns null; readString then leaves the bytes
  // that arrived (terminated) in `buf`, freadString leaves `buf` untouched.
  char* readString(char* buf, std::size_t maxLen);
  char* freadString(char* buf, std::size_t maxLen);
  // Reads the header (':' then word32) if the next byte is ':'; otherwise the version is 0 and
  // the byte stays unread. Empty input sets eofbit (badbit when a file buffer's read fails).
  void readVersion();
  // The version found by readVersion (0 for a stream without a header).
  std::uint32_t getVersion() const { return version; }

  // Whether a record of a class that is not registered fails this stream (failbit, and the
  // pointer read is null) instead of throwing xmsg; for readers of bytes from outside, where a
  // damaged class name is as likely as any other damage. Returns the setting it replaces; the
  // default is false (throw).
  bool failOnUnregisteredType(bool fail);

  // Whether raw pointers in this stream observe rather than own (default false: they own). Set
  // it before the first read; returns the setting it replaces. With it, an object read through a
  // raw pointer (T*, readObjectPointer) has no owner until a unique_ptr or shared_ptr
  // (pstream_std.h) reaches it, by its own record or by a back-reference: the first that does
  // takes it, and a raw pointer that reaches an owned object observes it. An object that no smart
  // pointer took is deleted with the stream (or when it is repositioned), so the program's
  // classes must not delete what their raw pointers point to. A second owner still fails the
  // stream, and an object filled in place (`in >> obj`) stays the program's in either mode.
  bool rawPointersObserve(bool observe);

  // Reads an object pointer: null, a back-reference or a new object record. Returns the pointer
  // read and stores it in `p`; a bad tag sets failbit and leaves `p` as it was. Objects read
  // belong to the caller (unless rawPointersObserve). An exception that leaves a read (the
  // unregistered-class xmsg, or one from a class's constructor or streamer) sets badbit, and
  // the objects that read built and never handed out are deleted with the stream.
  TStreamableBase* readObjectPointer(TStreamableBase*& p, std::uint16_t module = 0);
  // As readObjectPointer, and sets `type` to the dynamic type of the object read as it was when
  // the object was read (null with a null pointer, or when it is not known).
  TStreamableBase* readObjectPointer(TStreamableBase*& p, const std::type_info*& type,
                                     std::uint16_t module = 0);
  // Reads a bare object record into `p` (null: a new object is built; otherwise `p` is filled
  // in place when its class allows it).
  TStreamableBase* readObject(TStreamableBase*& p, std::uint16_t module = 0);
  // Reads the record's prefix and class name; returns the class's builder, or null with failbit.
  // throws xmsg for a name that is not registered (sets failbit instead after
  // failOnUnregisteredType(true)).
  const ObjectBuilder* readPrefix(std::uint16_t module = 0);
  // Builds or fills the object, registers it, reads its data version and its data.
  void readData(const ObjectBuilder* builder, TStreamableBase*& p);
  // Reads the record's closing byte; anything but ']' sets failbit.
  void readSuffix();
  // The part of readData after the build: takes `streamer`'s object into `p`, registers it,
  // reads the data version and lets the streamer read the data.
  void readDataWith(TStreamer& streamer, TStreamableBase*& p);

 protected:
  // For derived classes that attach the buffer themselves and then call readVersion().
  ipstream();

 private:
  // The out-of-line halves of the inline primitives (called from the callers' code, so
  // exported): a read that stopped short, and the paths through the buffer's virtual members
  // when the get area runs short.
  void readStopped(int bit);
  void readBytesBuffered(void* data, std::size_t n);
  std::uint32_t readWord32Buffered();
  friend struct detail::StreamInternals;
  friend TORVA_API ipstream& operator>>(ipstream& is, string& s);
  friend detail::InputLookup& detail::LookupOf(ipstream& is);

  std::uint32_t version = 0;
  // The object table, the class-name cache and the owners of objects read; never null.
  std::unique_ptr<detail::InputLookup> lookup_;
};

// The output stream. Writes the version header when it is constructed over a buffer.
//
// An object write (writeObjectPointer, writeObject, and the operators and smart-pointer writes
// built on them) to a buffer whose put area has room for fewer than 256 bytes (none, in a buffer
// that takes every byte through overflow or xsputn) goes through a block of the stream's own
// (8 KiB, kept with the object table): the buffer attached is handed the bytes in pieces of up
// to a block, in order, all of them before the write returns, and a buffer that takes fewer
// than it is handed fails the stream (failbit) holding just the bytes it took, as it does
// without the block. During such a write rdbuf() gives the block, so a streamer that writes
// through rdbuf() keeps its bytes in order with the stream's; a seek, tellp or flush from a
// streamer hands the block's bytes on first.
// warning: bytes that reach the buffer attached by any other way during an object write (another
// stream over the same buffer, written from inside a streamer) arrive ahead of that write's
// bytes still in the block.
class TORVA_API opstream : virtual public pstream {
 public:
  // Attaches `sb`, starts an empty object table and writes the version header.
  explicit opstream(std::streambuf* sb);
  // Deletes the object table; does not flush.
  ~opstream() override;

  // The buffer's output position, or -1 (failbit when the buffer reports -1).
  std::streamoff tellp();
  // Repositions, then empties the object table; objects are numbered from 1 again. A seek that
  // fails sets failbit and changes nothing else.
  opstream& seekp(std::streamoff pos);
  opstream& seekp(std::streamoff off, seek_dir dir);
  // Synchronises the buffer with its device, whatever the state; badbit if that fails.
  opstream& flush();

  // Primitives; a put that accepts fewer bytes than asked sets failbit.
  void writeByte(std::uint8_t ch) {
    if (state != 0) return;
    if (buffer->sputc(static_cast<char>(ch)) == std::char_traits<char>::eof()) setstate(failbit);
  }
  void writeBytes(const void* data, std::size_t n) {
    if (state != 0 || n == 0) return;
    if (n <= detail::kInPlaceLimit &&
        static_cast<std::size_t>(detail::BufferAreas::PutRoom(*buffer)) >= n) {
      std::memcpy(detail::BufferAreas::PutNext(*buffer), data, n);
      detail::BufferAreas::PutAdvance(*buffer, static_cast<int>(n));
      return;
    }
    writeBytesBuffered(data, n);
  }
  void fwriteBytes(const void* data, std::size_t n);
  void writeWord16(std::uint16_t w);
  void writeWord32(std::uint32_t w) {
    if (state != 0) return;
    if (detail::BufferAreas::PutRoom(*buffer) >= 4) {  // room for all four in the put area
      wire::PutWord32(detail::BufferAreas::PutNext(*buffer), w);
      detail::BufferAreas::PutAdvance(*buffer, 4);
      return;
    }
    writeWord32Buffered(w);
  }
  // A word32 length, then the characters up to the first zero; null writes FF FF FF FF.
  void writeString(const char* s);
  void fwriteString(const char* s);
  // The header: 3A 01 01 00 00.
  void writeVersion();

  // Writes an object pointer: 00 for null, 01 and the number of an object already written, or
  // 02 and the object's record. throws xmsg when the object's class is not registered.
  // warning: objects are known by address: an object written must stay alive, at its address,
  // until the stream is destroyed or repositioned; one freed meanwhile lends its address to the
  // next object allocated, which would go out as a back-reference to it. (A shared_ptr written
  // through pstream_std.h is kept alive by the stream.)
  void writeObjectPointer(const TStreamableBase* p, std::uint16_t module = 0);
  // Writes a bare record of `p` (not null): prefix, data, suffix. `flag` changes nothing.
  void writeObject(const TStreamableBase* p, int flag = 0, std::uint16_t module = 0);
  // Writes '[' and the name of the object's class.
  void writePrefix(const TStreamableBase* p);
  // Registers the object, then writes its data version and its data.
  void writeData(const TStreamableBase* p, std::uint16_t module = 0);
  // The part of writeData after the build: the streamer's data version and data.
  void writeDataWith(TStreamer& streamer);

 protected:
  // For derived classes: writes the header only if a buffer is already attached.
  opstream();

 private:
  // The out-of-line halves of the inline primitives (called from the callers' code, so
  // exported): the paths through the buffer's virtual members when the put area runs short.
  void writeBytesBuffered(const void* data, std::size_t n);
  void writeWord32Buffered(std::uint32_t w);
  friend struct detail::StreamInternals;
  friend detail::OutputLookup& detail::LookupOf(opstream& os);

  // The object table and the class-name cache; never null.
  std::unique_ptr<detail::OutputLookup> lookup_;
};

// ---------------------------------------------------------------------------------------------
// Streamable classes and their registry.

// Root of every streamable class.
class TORVA_API TStreamableBase {
 public:
  virtual ~TStreamableBase();
};

// A short-lived object that reads or writes one object's data; made by a class's build function
// for one call and then deleted by the library (never the object it refers to).
class TORVA_API TStreamer {
 public:
  virtual ~TStreamer();
  // Not used by the library (class names come from the registration); null here.
  virtual const char* StreamableName() const;
  // Reads the object's data as laid out by data version `version` (0 in streams without header).
  virtual void Read(ipstream& is, std::uint32_t version) = 0;
  // Writes the object's data.
  virtual void Write(opstream& os) = 0;
  // The version of the layout that Write produces. Not const, as in the interface that existing
  // streamers were written for: theirs override it as they stand.
  virtual std::uint32_t DataVersion() = 0;

  TStreamableBase* GetObject() const { return object; }

 protected:
  explicit TStreamer(TStreamableBase* obj) : object(obj) {}
  TStreamableBase* object;
};

// The part of a registration that the object protocol uses.
class ObjectBuilder {
 public:
  // Makes a streamer for `obj`: when reading, `obj` is the object to fill or null for a new one;
  // may return null when it cannot (no memory, an object of another class).
  using BuildFunc = TStreamer* (*)(TStreamableBase* obj);

  ObjectBuilder(BuildFunc build, int adjustment) : Build(build), Adjustment(adjustment) {}

  BuildFunc Build;
  int Adjustment;  // stored for the class's own use; the library does not read it
};

// A registration record: a class name and its build function. A record with a non-zero module
// tag enters the registry for its lifetime; with tag 0 it only makes sure the registry exists.
class TORVA_API TStreamableClass : public ObjectBuilder {
 public:
  TStreamableClass(const char* name, BuildFunc build, int adjustment, std::uint16_t module);
  ~TStreamableClass();
  TStreamableClass(const TStreamableClass&) = delete;
  TStreamableClass& operator=(const TStreamableClass&) = delete;

  // Equal names (case-sensitive) and either tag 0 or both tags the same.
  bool operator==(const TStreamableClass& other) const;
  // By name, then by tag when both tags are non-zero.
  bool operator<(const TStreamableClass& other) const;

  char* Name;  // owned copy
  std::uint16_t Module;
};

// The registry of streamable classes, sorted by name. It refers to the records and never owns
// them. It also remembers which C++ type each typed registration stands for, so that the name
// written for an object is the name its dynamic type registered under.
//
// Threads: classes may be registered and unregistered on one thread (static objects of a
// plug-in that is loaded or unloaded) while any number of threads stream; a stream sees the
// registry as it was before or after each change, never part way through one. Registrations
// themselves go on one thread at a time.
// warning: a class must stay registered while a stream reads or writes objects of it.
class TORVA_API TStreamableTypes {
 public:
  TStreamableTypes();
  ~TStreamableTypes();
  TStreamableTypes(const TStreamableTypes&) = delete;
  TStreamableTypes& operator=(const TStreamableTypes&) = delete;

  // Enters `record` in name order, after records equal to it. `module` is not used.
  void RegisterType(std::uint16_t module, TStreamableClass& record);
  // Removes the first record equal to `record`; the last removal destroys the registry.
  void UnRegisterType(std::uint16_t module, TStreamableClass& record);
  // The registered record of `name` (whatever its module).
  // throws xmsg "Attempt to stream unregistered type 'NAME'" when there is none.
  const ObjectBuilder* Lookup(std::uint16_t module, const char* name) const;

  // Binds a C++ type to the name of a record, and the record to a way of streaming objects of
  // that type without a heap streamer (done by TStreamableRegistration).
  void BindType(const std::type_info& type, const TStreamableClass& record,
                const detail::TypedStreaming* streaming = nullptr);
  // The same, with the read of a pointer's whole new record of the type (null: none).
  void BindType(const std::type_info& type, const TStreamableClass& record,
                const detail::TypedStreaming* streaming, detail::NewRecordRead readNew);
  void UnbindType(const std::type_info& type, const TStreamableClass& record);
  // The name bound to `type`, or null.
  const char* NameOf(const std::type_info& type) const;
  // The typed streaming bound to `record`, or null.
  const detail::TypedStreaming* TypedOf(const ObjectBuilder* record) const;
  // The read of a pointer's whole new record bound to `record`, or null.
  detail::NewRecordRead NewRecordReadOf(const ObjectBuilder* record) const;

 private:
  struct Slots;
  std::unique_ptr<Slots> slots_;
};

// The name written for an object of dynamic type `type`: the name a TStreamableRegistration bound
// to it, or else the type's qualified C++ name (found once per type and kept).
TORVA_API const char* StreamableNameOf(const std::type_info& type);

}  // namespace torva

// The casts and the pointer read that the templates below use.
#include <torva/internal/pointer_read.h>

namespace torva {

// A streamer for objects of class T, for a user's streamer to derive from: obj() is the object.
template <class T>
class TStreamerOf : public TStreamer {
 public:
  explicit TStreamerOf(T& obj) : TStreamer(&obj), typed_(&obj) {}
  T& obj() const { return *typed_; }

 private:
  T* typed_;
};

// Makes class T streamable under `name` with `Streamer` (derived from TStreamerOf<T>), for the
// lifetime of this object; normally a static at namespace scope:
//
//   static const torva::TStreamableRegistration<shapes::Circle, CircleStreamer> reg("TCircle");
//
// Reading a record of that name builds a T with `new T()`, so T must be default-constructible: a
// class that is not is a compile error, unless it is registered with kReadIntoExisting first,
// for a class whose objects are only ever read into existing ones (a record of its name that
// would need a new object fails the stream):
//
//   static const torva::TStreamableRegistration<Frame, FrameStreamer> reg(torva::kReadIntoExisting,
//                                                                         "TFrame");
//
// Streamer must be constructible from a T& (as TStreamerOf<T>'s constructor, inherited), also
// checked when compiling. Reading into an existing object of another class fails the stream.
// The name must be at most 127 characters to be read back. `module` is the record's module tag
// (0 is taken as 1, since a record of tag 0 would not register).
//
// warning: names go by dynamic type: an object of a class derived from T is written under the
// derived class's own registration, and without one the write throws the unregistered-type xmsg.
struct ReadIntoExisting {
  explicit constexpr ReadIntoExisting() = default;
};
inline constexpr ReadIntoExisting kReadIntoExisting{};

template <class T, class Streamer>
class TStreamableRegistration {
  static_assert(std::is_base_of<TStreamableBase, T>::value, "T must derive from TStreamableBase");
  static_assert(std::is_base_of<TStreamer, Streamer>::value, "Streamer must derive from TStreamer");
  static constexpr bool kStreamerFits = std::is_constructible<Streamer, T&>::value;
  static_assert(kStreamerFits,
                "the streamer cannot be built from the class: Streamer needs a constructor taking "
                "a T& (derive it from TStreamerOf<T> and inherit that constructor) and must "
                "override Read, Write and DataVersion");

 public:
  explicit TStreamableRegistration(const char* name, std::uint16_t module = 1)
      : record_(name, &Build, 0, module == 0 ? 1 : module) {
    static_assert(std::is_default_constructible<T>::value && !std::is_abstract<T>::value,
                  "the registered class has no default constructor, and reading a record builds "
                  "one with new T(): give it one, or register it with kReadIntoExisting as the "
                  "first argument if its objects are only ever read into existing ones");
    if (pstream::types != nullptr) {
      pstream::types->BindType(typeid(T), record_, &kStreaming, &ReadNewRecord);
    }
  }
  // For a class whose objects are only ever read into existing ones: no default constructor
  // needed, and a record that would need a new object fails the stream.
  TStreamableRegistration(ReadIntoExisting, const char* name, std::uint16_t module = 1)
      : record_(name, &Build, 0, module == 0 ? 1 : module) {
    if (pstream::types != nullptr) pstream::types->BindType(typeid(T), record_, &kStreaming);
  }
  ~TStreamableRegistration() {
    if (pstream::types != nullptr) pstream::types->UnbindType(typeid(T), record_);
  }
  TStreamableRegistration(const TStreamableRegistration&) = delete;
  TStreamableRegistration& operator=(const TStreamableRegistration&) = delete;

  const TStreamableClass& record() const { return record_; }

 private:
  // The object to fill for `existing`, or a new T when it is null; null when `existing` is of
  // another class, T cannot be made, or memory runs out. `made` tells whether it is new.
  static T* Target(TStreamableBase* existing, bool& made) {
    made = false;
    if (existing != nullptr) return detail::StreamableCast<T>(existing);
    if constexpr (std::is_default_constructible<T>::value && !std::is_abstract<T>::value) {
      made = true;
      return new (std::nothrow) T();
    }
    return nullptr;
  }

  // Each of these builds a Streamer only where one can be built, so that a streamer that does not
  // fit the class gives the one message above rather than pages of template errors.
  static TStreamer* Build(TStreamableBase* existing) {
    if constexpr (kStreamerFits) {
      bool made = false;
      T* target = Target(existing, made);
      if (target == nullptr) return nullptr;
      TStreamer* streamer = new (std::nothrow) Streamer(*target);
      if (streamer == nullptr && made) delete target;
      return streamer;
    }
    return nullptr;
  }

  // The same steps as through Build, with the streamer on the stack.
  static void WriteInPlace(opstream& os, const TStreamableBase* obj) {
    if constexpr (kStreamerFits) {
      Streamer streamer(*detail::StreamableCast<T>(const_cast<TStreamableBase*>(obj)));
      os.writeDataWith(streamer);
    }
  }
  // A new object's path keeps as few registers as it can across the data, whose nested records
  // stack this frame on every level of a deep graph: an existing object (of any class, which
  // takes the cast) goes its own way.
  static bool ReadInPlace(ipstream& is, TStreamableBase*& obj) {
    if (obj != nullptr) return ReadExisting(is, obj);
    bool made = false;
    return ReadInto(is, obj, Target(nullptr, made));
  }
  [[gnu::noinline]] static bool ReadExisting(ipstream& is, TStreamableBase*& obj) {
    bool made = false;
    return ReadInto(is, obj, Target(obj, made));
  }
  // Reads the record's data into `target` (false when there is none to fill).
  static bool ReadInto(ipstream& is, TStreamableBase*& obj, T* target) {
    if constexpr (kStreamerFits) {
      if (target == nullptr) return false;
      Streamer streamer(*target);
      is.readDataWith(streamer, obj);
      return true;
    }
    return false;
  }

  // A pointer's new record once its class is read (a NewRecordRead), for a class that reading
  // builds: the streamer's Read is called on the streamer itself, so that it is inlined here and
  // each level of a deep graph keeps this one frame (a level's frames are what most of a deep
  // read costs: see src/streams/objects.cpp). The same steps as ReadPointerInto, ReadInPlace
  // and readDataWith take; an exception from any of them once the object is built (the stream
  // buffer's too: BeginNewRecord and EndNewRecord catch theirs) leaves the object with the
  // stream, which is bad, as ReadRecord's catch does.
  static ipstream& ReadNewRecord(ipstream& is, void* target, detail::PointerStore store) {
    T* obj = nullptr;
    if constexpr (kStreamerFits && std::is_default_constructible<T>::value &&
                  !std::is_abstract<T>::value) {
      obj = new (std::nothrow) T();
      std::uint32_t dataVersion = 0;
      const detail::NewRecordData data = detail::BeginNewRecord(is, obj, dataVersion);
      if (data != detail::NewRecordData::kNoData) {
        Streamer streamer(*obj);
        try {
          if (data == detail::NewRecordData::kReadData) {
            static_cast<TStreamer&>(streamer).Read(is, dataVersion);  // a direct call
          } else {
            detail::ReadObservedData(is, streamer, dataVersion);
          }
        } catch (...) {
          detail::LeaveNewRecord(is, obj);
          throw;
        }
      }
    }
    return detail::EndNewRecord(is, target, store, obj);
  }

  static constexpr detail::TypedStreaming kStreaming{&WriteInPlace, &ReadInPlace};

  TStreamableClass record_;
};

// Object pointers and objects through the stream operators.
TORVA_API opstream& operator<<(opstream& os, const TStreamableBase* p);
TORVA_API opstream& operator<<(opstream& os, const TStreamableBase& obj);
// Reads an object into an existing object of the right class.
TORVA_API ipstream& operator>>(ipstream& is, TStreamableBase& obj);

// Reads an object pointer into a pointer to T. An object of a class that is not a T sets failbit
// and leaves `p` null.
// warning: such an object is not deleted (other objects read may point to it); a caller that
// reads untrusted input keeps track of the objects its classes create.
template <class T,
          class = typename std::enable_if<std::is_base_of<TStreamableBase, T>::value>::type>
ipstream& operator>>(ipstream& is, T*& p) {
  return detail::ReadPointerInto(is, &p, &detail::StorePointer<T>);
}

// Arithmetic values: none here (see the top of this header). These catch every arithmetic type,
// `os << 0` included, with a message saying what to use; <torva/pstream_std.h> declares an
// ordinary function for each type, which overload resolution prefers to these templates.

template <class T, typename std::enable_if<std::is_arithmetic<T>::value, int>::type = 0>
opstream& operator<<(opstream& os, T) {
  static_assert(detail::NoArithmeticOperators<T>::value,
                "pstream.h streams no arithmetic values: use writeByte, writeWord16 or writeWord32 "
                "for the old widths, or include <torva/pstream_std.h> for the standard widths "
                "(and write nullptr, not 0, for a null object pointer)");
  return os;
}
template <class T, typename std::enable_if<std::is_arithmetic<T>::value, int>::type = 0>
ipstream& operator>>(ipstream& is, T&) {
  static_assert(detail::NoArithmeticOperators<T>::value,
                "pstream.h streams no arithmetic values: use readByte, readWord16 or readWord32 "
                "for the old widths, or include <torva/pstream_std.h> for the standard widths");
  return is;
}

// Strings: a word32 length and the characters up to the first zero. A null string in the
// stream reads as empty; a failed read leaves `s` unchanged.
TORVA_API opstream& operator<<(opstream& os, const string& s);
TORVA_API ipstream& operator>>(ipstream& is, string& s);

}  // namespace torva

#endif  // C++17
#endif  // TORVA_PSTREAM_H
