/*
 * Implements TSpillStream on a locked global block that holds the data while MemoryMode is on.
 * Position marks the next read or write, and End marks how far data has been written. Write tries
 * the block first, then a flush under the memory limit, then growth, and finally Spill, which
 * moves everything to the file handle for good. Read and SetPosition work only up to End while in
 * memory. The free functions at the end run the shared record templates over the stream; strings
 * are read with the leave-empty rule.
 */
#include "util/spill_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/core/lowio.h"
#include "util/record_io.h"

TSpillStream::TSpillStream(std::size_t capacity, std::size_t growth, std::size_t memoryLimit,
                           const int* file, bool fileAllowed, bool flushAtStart)
    : FileAllowed(fileAllowed), Growth(growth), MemoryLimit(memoryLimit), File(file),
      FlushAtStart(flushAtStart) {
  // A zero capacity becomes one byte, and GHND gives a zero-filled block. If allocation fails the
  // stream stays closed, and every read and write returns -1.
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
  // Returns -1 without permission or a handle; otherwise whatever the low-level write returns.
  return FileAllowed && File ? _write(*File, data, std::size_t(count)) : -1;
}

// Copies to the position when the block has room, moving the end along.
bool TSpillStream::CopyIn(const void* data, std::size_t count) {
  // Nothing is copied when the bytes would pass Capacity.
  if (Position + count > Capacity) return false;
  std::memcpy(Data + Position, data, count);
  Position += count;
  // Overwriting inside the data keeps End; writing past it moves End out.
  End = std::max(End, Position);
  return true;
}

bool TSpillStream::FlushHeld(bool atStart) {
  // Returns false, writing nothing, when there is no file or no data; Write takes that false as
  // the cue to spill.
  if (!File || End == 0) return false;
  _lseek(*File, 0, atStart ? SEEK_SET : SEEK_END);
  _write(*File, Data, End);
  return true;
}

// A larger zero-filled block with the data held; the old one stays when
// memory cannot be had.
bool TSpillStream::Grow(std::size_t needed) {
  // Grows by at least the growth step. With capacity 100 and growth 50, needing 120 gives 150,
  // while needing 180 gives 180.
  const std::size_t size = std::max(Capacity + Growth, needed);
  if (!GlobalReAlloc(Handle, size, GHND)) return false;
  // The data may have moved; the stream keeps holding its one lock.
  Data = static_cast<BYTE*>(GlobalLock(Handle));
  GlobalUnlock(Handle);
  Capacity = size;
  return true;
}

// Leaves memory for good: the data held go to the file, the new data after
// them. (The original sounded a beep here; a library without windows has
// nothing to beep with.)
long TSpillStream::Spill(const void* data, long count) {
  if (File && End > 0) FlushHeld(false);
  // From here on Write and Read go straight to the file, and SetPosition fails.
  MemoryMode = false;
  if (File) _lseek(*File, 0, SEEK_END);
  return WriteFile(data, count);
}

long TSpillStream::Write(const void* data, long count) {
  if (count < 0 || !Open) return -1;
  if (count == 0) return 0;
  if (!MemoryMode) return WriteFile(data, count);
  const std::size_t n = std::size_t(count);
  // Rewrites inside the data held never need the file, so they work even for a stream that may not
  // use one.
  if (Position + n <= End) return CopyIn(data, n) ? count : -1;
  // Past End, a stream without file permission refuses the write even when the block has room.
  if (!FileAllowed) return -1;
  if (CopyIn(data, n)) return count;
  // Example: limit 1000, Position 900, 200 bytes to write. The held bytes are flushed, the block
  // restarts at 0, and the 200 bytes land at its start. If nothing could be flushed, the stream
  // spills instead.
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
  // A read past End fails whole: nothing is copied and Position stays put.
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

long WriteString(const std::string& text, TSpillStream& stream) {
  return record_io::WriteString(text, stream);
}
bool ReadString(std::string& out, TSpillStream& stream) {
  return record_io::ReadString(out, stream, record_io::ShortString::LeaveEmpty);
}
long WriteLong(LONG value, TSpillStream& stream) { return record_io::WriteLong(value, stream); }
long ReadLong(LONG& value, TSpillStream& stream) { return record_io::ReadLong(value, stream); }
long WritePair(const TLongPair& pair, TSpillStream& stream) {
  return record_io::WritePair(pair, stream);
}
long ReadPair(TLongPair& pair, TSpillStream& stream) { return record_io::ReadPair(pair, stream); }
long WritePoint(const POINT& pair, TSpillStream& stream) {
  return record_io::WritePoint(pair, stream);
}
long ReadPoint(POINT& pair, TSpillStream& stream) { return record_io::ReadPoint(pair, stream); }
long WriteRect(const RECT& rect, TSpillStream& stream) {
  return record_io::WriteRect(rect, stream);
}
long ReadRect(RECT& rect, TSpillStream& stream) { return record_io::ReadRect(rect, stream); }
long WriteFontRecord(const TFontRecord& record, TSpillStream& stream) {
  return record_io::WriteFontRecord(record, stream);
}
long ReadFontRecord(TFontRecord& record, TSpillStream& stream) {
  return record_io::ReadFontRecord(record, stream);
}
HGLOBAL ReadBitmapFile(TSpillStream& stream) { return record_io::ReadBitmapFile(stream); }
