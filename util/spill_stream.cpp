#include "util/spill_stream.h"

#include <algorithm>
#include <cstring>

#include "imagelib/bitmap_base.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/byte_writer.h"
#include "platform/core/lowio.h"

TSpillStream::TSpillStream(std::size_t capacity, std::size_t growth, std::size_t memoryLimit,
                           const int* file, bool fileAllowed, bool flushAtStart)
    : FileAllowed(fileAllowed), Growth(growth), MemoryLimit(memoryLimit), File(file),
      FlushAtStart(flushAtStart) {
  Handle = GlobalAlloc(GHND, std::max<std::size_t>(capacity, 1));
  if (!Handle) return;
  Data = static_cast<BYTE*>(GlobalLock(Handle));
  Capacity = std::max<std::size_t>(capacity, 1);
  Open = true;
}

TSpillStream::~TSpillStream() { Close(); }

void TSpillStream::Close() {
  if (Handle) {
    GlobalUnlock(Handle);
    GlobalFree(Handle);
  }
  Handle = nullptr;
  Data = nullptr;
  Open = false;
}

long TSpillStream::WriteFile(const void* data, long count) {
  return FileAllowed && File ? _write(*File, data, std::size_t(count)) : -1;
}

// Copies to the position when the block has room, moving the end along.
bool TSpillStream::CopyIn(const void* data, std::size_t count) {
  if (Position + count > Capacity) return false;
  std::memcpy(Data + Position, data, count);
  Position += count;
  End = std::max(End, Position);
  return true;
}

bool TSpillStream::FlushHeld(bool atStart) {
  if (!File || End == 0) return false;
  _lseek(*File, 0, atStart ? SEEK_SET : SEEK_END);
  _write(*File, Data, End);
  return true;
}

// A larger zero-filled block with the data held; the old one stays when
// memory cannot be had.
bool TSpillStream::Grow(std::size_t needed) {
  const std::size_t size = std::max(Capacity + Growth, needed);
  HGLOBAL grown = GlobalAlloc(GHND, size);
  if (!grown) return false;
  auto* data = static_cast<BYTE*>(GlobalLock(grown));
  std::memcpy(data, Data, End);
  Close();
  Handle = grown;
  Data = data;
  Capacity = size;
  Open = true;
  return true;
}

// Leaves memory for good: the data held go to the file, the new data after
// them. (The original sounded a beep here; a library without windows has
// nothing to beep with.)
long TSpillStream::Spill(const void* data, long count) {
  if (File && End > 0) FlushHeld(false);
  MemoryMode = false;
  if (File) _lseek(*File, 0, SEEK_END);
  return WriteFile(data, count);
}

long TSpillStream::Write(const void* data, long count) {
  if (count < 0 || !Open) return -1;
  if (count == 0) return 0;
  if (!MemoryMode) return WriteFile(data, count);
  const std::size_t n = std::size_t(count);
  if (Position + n <= End) return CopyIn(data, n) ? count : -1;
  if (!FileAllowed) return -1;
  if (CopyIn(data, n)) return count;
  if (MemoryLimit && Position + n > MemoryLimit) {
    if (!FlushHeld(FlushAtStart)) return Spill(data, count);
    Position = End = 0;
    if (CopyIn(data, n)) return count;
    // Larger than the whole block: it grows for this write as below.
  }
  if (Grow(Position + n) && CopyIn(data, n)) return count;
  return Spill(data, count);
}

long TSpillStream::Read(void* data, long count) {
  if (!Open || count < 0) return -1;
  if (!MemoryMode) return FileAllowed && File ? _read(*File, data, std::size_t(count)) : -1;
  const std::size_t n = std::size_t(count);
  if (Position + n > End) return -1;
  std::memcpy(data, Data + Position, n);
  Position += n;
  return count;
}

bool TSpillStream::SetPosition(std::size_t position) {
  if (!Open || !MemoryMode || position > End) return false;
  Position = position;
  return true;
}

namespace {
// Little-endian 32-bit integers in and out of the stream.
long WriteLongs(const LONG* values, int count, TSpillStream& stream) {
  BYTE bytes[16];
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 4; ++k) bytes[4 * i + k] = BYTE(std::uint32_t(values[i]) >> (8 * k));
  return stream.Write(bytes, 4 * count);
}

long ReadLongs(LONG* values, int count, TSpillStream& stream) {
  BYTE bytes[16] = {};
  long got = stream.Read(bytes, 4 * count);
  ByteCursor in(bytes, sizeof bytes);
  for (int i = 0; i < count; ++i) values[i] = in.i32le();
  return got;
}
}  // namespace

long WriteString(const std::string& text, TSpillStream& stream) {
  const std::size_t length = std::strlen(text.c_str());
  if (length > kMaxStoredString) return -1;
  BYTE prefix[2];
  ByteWriter(prefix, sizeof prefix).u16le(std::uint32_t(length));
  long result = stream.Write(prefix, 2);
  if (length && result == 2) result = stream.Write(text.data(), long(length));
  return result;
}

bool ReadString(std::string& out, TSpillStream& stream) {
  out.clear();
  BYTE prefix[2];
  if (stream.Read(prefix, 2) != 2) return false;
  const std::size_t length = ByteCursor(prefix, sizeof prefix).u16le();
  std::string text(length, '\0');
  if (length && stream.Read(text.data(), long(length)) != long(length)) return false;
  out = text.c_str();  // up to the first NUL
  return true;
}

long WriteLong(LONG value, TSpillStream& stream) { return WriteLongs(&value, 1, stream); }
long ReadLong(LONG& value, TSpillStream& stream) { return ReadLongs(&value, 1, stream); }

long WritePair(const TLongPair& pair, TSpillStream& stream) {
  const LONG v[2] = {pair.first, pair.second};
  return WriteLongs(v, 2, stream);
}

long ReadPair(TLongPair& pair, TSpillStream& stream) {
  LONG v[2];
  long got = ReadLongs(v, 2, stream);
  pair = {v[0], v[1]};
  return got;
}

long WritePoint(const POINT& pair, TSpillStream& stream) {
  return WritePair(TLongPair{pair.x, pair.y}, stream);
}

long ReadPoint(POINT& pair, TSpillStream& stream) {
  TLongPair read;
  long got = ReadPair(read, stream);
  pair = {read.first, read.second};
  return got;
}

long WriteRect(const RECT& rect, TSpillStream& stream) {
  const LONG v[4] = {rect.left, rect.top, rect.right, rect.bottom};
  return WriteLongs(v, 4, stream);
}

long ReadRect(RECT& rect, TSpillStream& stream) {
  LONG v[4];
  long got = ReadLongs(v, 4, stream);
  rect = {v[0], v[1], v[2], v[3]};
  return got;
}

long WriteFontRecord(const TFontRecord& record, TSpillStream& stream) {
  BYTE stored[kStoredFontRecordSize];
  EncodeFontRecord(record, stored);
  return stream.Write(stored, sizeof stored);
}

long ReadFontRecord(TFontRecord& record, TSpillStream& stream) {
  BYTE stored[kStoredFontRecordSize] = {};
  long got = stream.Read(stored, sizeof stored);
  DecodeFontRecord(stored, record);
  return got;
}

HGLOBAL ReadBitmapFile(TSpillStream& stream) {
  BYTE header[14];
  if (stream.Read(header, sizeof header) != long(sizeof header)) return nullptr;
  ByteCursor in(header, sizeof header);
  if (in.u16le() != 19778) return nullptr;  // "BM"
  const std::uint32_t fileSize = in.u32le();
  if (fileSize < 14 + sizeof(BITMAPINFOHEADER) || fileSize > kMaxDibBytes) return nullptr;
  const std::size_t size = fileSize - 14;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  // A stream shorter than the header says would leave the block half filled.
  bool complete = stream.Read(GlobalLock(block), long(size)) == long(size);
  GlobalUnlock(block);
  return complete ? block : GlobalFree(block);
}
