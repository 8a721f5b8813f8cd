// SPDX-License-Identifier: MIT
// The wire format of persistent streams: every mark, tag, limit and version rule, and the grammar
// of a stream, in one place. Internal (not installed): the library's stream code and the stream
// tools include it, so that the reader, the writer and the inspector cannot drift apart.
//
//   stream   := header? item*
//   header   := 3A version                    version: word32; absent in the oldest streams
//   word     := word32 when the stream has a header, else word16 (least significant byte first)
//   string   := length byte*                  length: word32 in versions above 0x100, else one
//                                             byte; the null string has the all-ones length
//                                             (FFFFFFFF or FF) and no bytes
//   pointer  := 00                            null
//             | 01 number                     an object already read; number: word, 1 to 65,534
//             | 02 record                     an object not yet in the stream
//   record   := 5B name data-version? data 5D
//                                             name: string, the class name, 1 to 127 characters;
//                                             data-version: word32, in streams with a header
//   object   := record                        an object embedded by value
//
// Persistent forms of the library's types (data of a record, or items of the stream):
//   TDate    word32 day number                TTime    word32 seconds since 1901-01-01 00:00 GMT
//   TPoint   word x, word y                   TSize    word cx, word cy
//   TRect    word left, top, right, bottom    (16-bit values, sign-extended on writing)
//   TPointL  4 bytes x, 4 bytes y             TPointF  the 4 bytes of x, of y (IEEE single)
//   TResId   word32 0, string name | word32 1, word16 id, 2 bytes of padding (zero)
//
// Worked example: a current stream holding one pointer to a TBox of data version 2 whose data is
// a word32 7, and then a second pointer to the same box:
//
//   3A 01 01 00 00                  header, version 0x101
//   02                              pointer: a new object (number 1)
//   5B 04 00 00 00 'T' 'B' 'o' 'x'  record prefix and class name
//   02 00 00 00                     data version 2
//   07 00 00 00                     the box's data
//   5D                              record suffix
//   01 01 00 00 00                  pointer: object 1 again
#ifndef TORVA_SRC_STREAMS_WIRE_FORMAT_H
#define TORVA_SRC_STREAMS_WIRE_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace torva::wire {

// ---- header and versions ---------------------------------------------------------------------

constexpr std::uint8_t kHeaderMark = 0x3A;  // ':'
// The version this library writes.
constexpr std::uint32_t kCurrentVersion = 0x101;
// Streams up to this version count a string's length in one byte; later ones in a word32.
constexpr std::uint32_t kLastShortLengthVersion = 0x100;

// A stream without a header reads as version 0: its words are 2 bytes and its records carry no
// data version.
constexpr bool HasWideWords(std::uint32_t version) { return version > 0; }
constexpr bool HasDataVersions(std::uint32_t version) { return version > 0; }
constexpr bool HasLongLengths(std::uint32_t version) { return version > kLastShortLengthVersion; }

// ---- strings -----------------------------------------------------------------------------------

// The length that marks the null string, in each width; no string of that length can be written.
constexpr std::uint32_t kNullLength = 0xFFFFFFFFu;
constexpr std::uint8_t kNullShortLength = 0xFF;
// The longest string a one-byte length can count.
constexpr std::uint32_t kMaxShortLength = kNullShortLength - 1;

// ---- object pointers and records -----------------------------------------------------------

constexpr std::uint8_t kNullTag = 0x00;
constexpr std::uint8_t kBackReferenceTag = 0x01;
constexpr std::uint8_t kNewObjectTag = 0x02;
constexpr std::uint8_t kPrefix = 0x5B;  // '['
constexpr std::uint8_t kSuffix = 0x5D;  // ']'
// The longest class name a reader accepts.
constexpr std::size_t kMaxClassName = 127;
// Objects are numbered from 1 in the order their records start, up to this many in one stream.
constexpr std::uint32_t kMaxObjects = 65534;

// ---- persistent forms of the library's types -----------------------------------------------

constexpr std::size_t kPointWords = 2;  // TPoint, TSize, TPointL, TPointF
constexpr std::size_t kRectWords = 4;   // TRect
// The kind word of a TResId.
constexpr std::uint32_t kResIdName = 0;
constexpr std::uint32_t kResIdInteger = 1;
// After the kind word kResIdInteger: the 16-bit id and this many bytes of padding.
constexpr std::size_t kResIdPadding = 2;

}  // namespace torva::wire

#endif  // TORVA_SRC_STREAMS_WIRE_FORMAT_H
