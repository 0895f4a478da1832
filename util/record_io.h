// The record operations written once for every byte source and sink: an
// open low-level file handle and a spill stream. Each overload of
// RecordWrite/RecordRead returns what its own write or read returns, so the
// operations report the same results over either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "imagelib/bitmap_base.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/byte_writer.h"
#include "platform/core/global_memory.h"
#include "platform/core/lowio.h"
#include "util/spill_stream.h"
#include "util/string_streams.h"

inline long RecordWrite(int file, const void* data, long count) {
  return _write(file, data, std::size_t(count));
}
inline long RecordRead(int file, void* data, long count) {
  return _read(file, data, std::size_t(count));
}
inline long RecordWrite(TSpillStream& stream, const void* data, long count) {
  return stream.Write(data, count);
}
inline long RecordRead(TSpillStream& stream, void* data, long count) {
  return stream.Read(data, count);
}

namespace record_io {

// The stored text: up to the first NUL, as a C string would be.
inline std::size_t StoredLength(const std::string& text) { return std::strlen(text.c_str()); }

inline std::string UpToNul(std::string text) {
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The two-byte length in front of a stored string.
inline void PutLength(BYTE (&prefix)[2], std::size_t length) {
  ByteWriter(prefix, sizeof prefix).u16le(std::uint32_t(length));
}
inline std::size_t PrefixLength(const BYTE (&prefix)[2]) {
  return ByteCursor(prefix, sizeof prefix).u16le();
}

// Little-endian 32-bit integers, at most four at a time.
template <typename Sink>
long WriteLongs(const LONG* values, int count, Sink& sink) {
  BYTE bytes[16];
  ByteWriter out(bytes, sizeof bytes);
  for (int i = 0; i < count; ++i) out.u32le(std::uint32_t(values[i]));
  return RecordWrite(sink, bytes, 4L * count);
}

// Values past a short read come out as 0.
template <typename Source>
long ReadLongs(LONG* values, int count, Source& source) {
  BYTE bytes[16] = {};
  long got = RecordRead(source, bytes, 4L * count);
  ByteCursor in(bytes, sizeof bytes);
  for (int i = 0; i < count; ++i) values[i] = in.i32le();
  return got;
}

template <typename Sink>
long WriteString(const std::string& text, Sink& sink) {
  const std::size_t length = StoredLength(text);
  if (length > kMaxStoredString) return -1;
  BYTE prefix[2];
  PutLength(prefix, length);
  long result = RecordWrite(sink, prefix, 2);
  if (length && result == 2) result = RecordWrite(sink, text.data(), long(length));
  return result;
}

// What a string read cut short leaves in out: the file form has always
// handed back the bytes it got, the spill stream form nothing at all, and
// callers of each rely on their own.
enum class ShortString { KeepWhatWasRead, LeaveEmpty };

template <typename Source>
bool ReadString(std::string& out, Source& source, ShortString onShort) {
  BYTE prefix[2];
  out.clear();
  if (RecordRead(source, prefix, 2) != 2) return false;
  const std::size_t length = PrefixLength(prefix);
  std::string text(length, '\0');
  long got = length ? RecordRead(source, text.data(), long(length)) : 0;
  if (got != long(length) && onShort == ShortString::LeaveEmpty) return false;
  text.resize(got > 0 ? std::size_t(got) : 0);
  out = UpToNul(std::move(text));
  return got == long(length);
}

template <typename Sink>
long WriteLong(LONG value, Sink& sink) {
  return WriteLongs(&value, 1, sink);
}
template <typename Source>
long ReadLong(LONG& value, Source& source) {
  return ReadLongs(&value, 1, source);
}

template <typename Sink>
long WritePair(const TLongPair& pair, Sink& sink) {
  const LONG v[2] = {pair.first, pair.second};
  return WriteLongs(v, 2, sink);
}

template <typename Source>
long ReadPair(TLongPair& pair, Source& source) {
  LONG v[2];
  long got = ReadLongs(v, 2, source);
  pair = {v[0], v[1]};
  return got;
}

template <typename Sink>
long WritePoint(const POINT& point, Sink& sink) {
  return WritePair(TLongPair{point.x, point.y}, sink);
}

template <typename Source>
long ReadPoint(POINT& point, Source& source) {
  TLongPair read;
  long got = ReadPair(read, source);
  point = {read.first, read.second};
  return got;
}

template <typename Sink>
long WriteRect(const RECT& rect, Sink& sink) {
  const LONG v[4] = {rect.left, rect.top, rect.right, rect.bottom};
  return WriteLongs(v, 4, sink);
}

template <typename Source>
long ReadRect(RECT& rect, Source& source) {
  LONG v[4];
  long got = ReadLongs(v, 4, source);
  rect = {v[0], v[1], v[2], v[3]};
  return got;
}

template <typename Sink>
long WriteFontRecord(const TFontRecord& record, Sink& sink) {
  BYTE stored[kStoredFontRecordSize];
  EncodeFontRecord(record, stored);
  return RecordWrite(sink, stored, long(sizeof stored));
}

template <typename Source>
long ReadFontRecord(TFontRecord& record, Source& source) {
  BYTE stored[kStoredFontRecordSize] = {};
  long got = RecordRead(source, stored, long(sizeof stored));
  DecodeFontRecord(stored, record);
  return got;
}

template <typename Source>
HGLOBAL ReadBitmapFile(Source& source) {
  BYTE header[14];
  if (RecordRead(source, header, long(sizeof header)) != long(sizeof header)) return nullptr;
  ByteCursor in(header, sizeof header);
  if (in.u16le() != 19778) return nullptr;  // "BM"
  const std::uint32_t fileSize = in.u32le();
  if (fileSize < 14 + sizeof(BITMAPINFOHEADER) || fileSize > TBitmap_Base::GetImageLimit().MaxBytes)
    return nullptr;
  const std::size_t size = fileSize - 14;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  // A source shorter than its header says would leave the block half filled.
  bool complete = RecordRead(source, GlobalLock(block), long(size)) == long(size);
  GlobalUnlock(block);
  return complete ? block : GlobalFree(block);
}

}  // namespace record_io
