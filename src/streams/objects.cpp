// Object records and object pointers.
//
//   pointer := 00                      null
//            | 01 number               an object already in the stream (word: 4 bytes, 2 in
//                                      streams without a header)
//            | 02 record               an object not yet in the stream
//   record  := 5B name version? data 5D
//              name: a string, the registered class name (at most 127 characters to read);
//              version: word32, absent in streams without a header
//
// e.g. 02 5B 04 00 00 00 'T' 'B' 'o' 'x' 01 00 00 00 <data> 5D, then 01 01 00 00 00 for a second
// pointer to the same object. Objects are numbered from 1 in the order their records start.
#include <torva/pstream.h>

#include <memory>
#include <typeinfo>

#include "deep_stack.h"

namespace torva {

namespace {

constexpr std::uint8_t kNullTag = 0x00;
constexpr std::uint8_t kBackReferenceTag = 0x01;
constexpr std::uint8_t kNewObjectTag = 0x02;
constexpr std::uint8_t kPrefix = 0x5B;  // '['
constexpr std::uint8_t kSuffix = 0x5D;  // ']'
constexpr std::size_t kNameBuffer = 128;

// Runs one nested record. Records nest as deep as the graph (65,534 levels at most in one
// stream) and the streamers recurse with them, so each level makes sure of its stack first.
template <class Body>
void Nested(Body&& body) {
  detail::WithStackHeadroom(body);
}

const ObjectBuilder* LookupClass(std::uint16_t module, const char* name) {
  if (pstream::types == nullptr) {
    throw xmsg(string("Attempt to stream unregistered type '") + name + "'");
  }
  return pstream::types->Lookup(module, name);
}

}  // namespace

// ---- writing ---------------------------------------------------------------------------------

void opstream::writeObjectPointer(const TStreamableBase* p, std::uint16_t module) {
  if (state != 0) return;
  if (p == nullptr) {
    writeByte(kNullTag);
    return;
  }
  const std::uint16_t number = objectsWritten->FindObject(p);
  if (number != 0) {
    writeByte(kBackReferenceTag);
    writeWord32(number);
    return;
  }
  if (objectsWritten->GetLastNumber() >= TPWrittenObjects::MaxObjects) {
    setstate(failbit);  // no number left for it: fail before writing any of it
    return;
  }
  writeByte(kNewObjectTag);
  writeObject(p, 1, module);
}

void opstream::writeObject(const TStreamableBase* p, int, std::uint16_t module) {
  if (state != 0 || p == nullptr) return;
  if (objectsWritten->GetLastNumber() >= TPWrittenObjects::MaxObjects) {
    setstate(failbit);
    return;
  }
  const char* name = StreamableNameOf(typeid(*p));
  writePrefixNamed(name);
  Nested([&] { writeDataNamed(p, name, module); });  // objects held by value nest as well
  writeByte(kSuffix);
}

void opstream::writePrefix(const TStreamableBase* p) {
  if (state != 0 || p == nullptr) return;
  writePrefixNamed(StreamableNameOf(typeid(*p)));
}

void opstream::writeData(const TStreamableBase* p, std::uint16_t module) {
  if (state != 0 || p == nullptr) return;
  writeDataNamed(p, StreamableNameOf(typeid(*p)), module);
}

void opstream::writePrefixNamed(const char* name) {
  writeByte(kPrefix);
  writeString(name);
}

void opstream::writeDataNamed(const TStreamableBase* p, const char* name, std::uint16_t module) {
  if (state != 0) return;
  if (!objectsWritten->RegisterObject(p)) {
    setstate(failbit);
    return;
  }
  const ObjectBuilder* builder = LookupClass(module, name);
  if (const detail::TypedStreaming* typed = pstream::types->TypedOf(builder)) {
    typed->write(*this, p);
    return;
  }
  std::unique_ptr<TStreamer> streamer(builder->Build(const_cast<TStreamableBase*>(p)));
  if (streamer == nullptr) {
    setstate(failbit);
    return;
  }
  writeDataWith(*streamer);
}

void opstream::writeDataWith(TStreamer& streamer) {
  writeWord32(streamer.DataVersion());
  streamer.Write(*this);
}

// ---- reading ---------------------------------------------------------------------------------

TStreamableBase* ipstream::readObjectPointer(TStreamableBase*& p, std::uint16_t module) {
  if (state != 0) return nullptr;
  const std::uint8_t tag = readByte();
  if (state != 0) return p;
  switch (tag) {
    case kNullTag:
      p = nullptr;
      break;
    case kBackReferenceTag: {
      const std::uint32_t number = readWord();
      if (state != 0 || !objectsRead.Holds(number)) {
        // A number that could not be read, or one this stream has not handed out yet.
        p = nullptr;
        setstate(failbit);
      } else {
        p = objectsRead.Find(static_cast<std::uint16_t>(number));
      }
      break;
    }
    case kNewObjectTag:
      Nested([&] { readPointerBody(p, module); });
      break;
    default:
      setstate(failbit);
      break;
  }
  return p;
}

void ipstream::readPointerBody(TStreamableBase*& p, std::uint16_t module) {
  const ObjectBuilder* builder = readPrefix(module);
  if (builder == nullptr) {
    p = nullptr;
    return;
  }
  readData(builder, p);
  readSuffix();
}

TStreamableBase* ipstream::readObject(TStreamableBase*& p, std::uint16_t module) {
  if (state != 0) return p;
  Nested([&] { readPointerBody(p, module); });
  return p;
}

const ObjectBuilder* ipstream::readPrefix(std::uint16_t module) {
  const std::uint8_t c = readByte();
  if (c != kPrefix) {
    setstate(failbit);
    return nullptr;
  }
  char name[kNameBuffer];
  name[0] = '\0';
  readString(name, sizeof name);
  if (name[0] == '\0' || state != 0) {  // null, empty, too long (left unread) or cut short
    setstate(failbit);
    return nullptr;
  }
  return LookupClass(module, name);
}

void ipstream::readData(const ObjectBuilder* builder, TStreamableBase*& p) {
  if (builder == nullptr || builder->Build == nullptr) {
    setstate(failbit);
    return;
  }
  if (types != nullptr) {
    if (const detail::TypedStreaming* typed = types->TypedOf(builder)) {
      if (!typed->read(*this, p)) setstate(failbit);  // no memory, or an object of another class
      return;
    }
  }
  std::unique_ptr<TStreamer> streamer(builder->Build(p));
  if (streamer == nullptr) {  // no memory, or an existing object of another class
    setstate(failbit);
    return;
  }
  readDataWith(*streamer, p);
}

void ipstream::readDataWith(TStreamer& streamer, TStreamableBase*& p) {
  p = streamer.GetObject();
  if (!objectsRead.RegisterObject(p)) {  // the 16-bit numbers are used up
    setstate(failbit);
    return;
  }
  const std::uint32_t dataVersion = version > 0 ? readWord32() : 0;
  streamer.Read(*this, dataVersion);
}

void ipstream::readSuffix() {
  if (state != 0) return;
  if (readByte() != kSuffix) setstate(failbit);
}

// ---- operators -------------------------------------------------------------------------------

opstream& operator<<(opstream& os, const TStreamableBase* p) {
  os.writeObjectPointer(p);
  return os;
}

opstream& operator<<(opstream& os, const TStreamableBase& obj) {
  os.writeObject(&obj);
  return os;
}

ipstream& operator>>(ipstream& is, TStreamableBase& obj) {
  TStreamableBase* p = &obj;
  is.readObject(p);
  return is;
}

}  // namespace torva
