// TSpillStream: a record stream that lives in a memory block and spills into
// a file when the block may not or cannot grow, with the record operations
// of the string streams over it.
//
// While in memory, writes go to the position (reading back needs the
// position set first); a write beyond the data held grows the block by the
// growth step. With a memory limit, reaching it flushes the data held to
// the file (at its start or its end) and starts the block afresh. When the
// block cannot grow the stream leaves memory for good: what it holds goes
// to the file, and every later write and read goes to the file's handle.
// A stream that may not use a file takes writes only over the data it
// already holds.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/global_memory.h"
#include "platform/core/wintypes.h"
#include "util/string_streams.h"

class TSpillStream {
 public:
  // A stream in memory with a block of capacity bytes (at least 1). file
  // points at the handle flushes and spills go to (null: none yet); the
  // caller keeps the handle open and closes it. memoryLimit 0 = none.
  TSpillStream(std::size_t capacity, std::size_t growth, std::size_t memoryLimit, const int* file,
               bool fileAllowed, bool flushAtStart);
  ~TSpillStream();
  TSpillStream(const TSpillStream&) = delete;
  TSpillStream& operator=(const TSpillStream&) = delete;

  // False when the block could not be had or after Close.
  bool IsOpen() const { return Open; }
  bool InMemory() const { return MemoryMode; }
  // Frees the block; the stream then reads and writes nothing.
  void Close();

  // Bytes written, or -1.
  long Write(const void* data, long count);
  // Bytes read, or -1: in memory only whole requests within the data held.
  long Read(void* data, long count);
  // Moves the memory position (at most to the end of the data held); false
  // in file mode or beyond the data.
  bool SetPosition(std::size_t position);
  std::size_t Size() const { return End; }

 private:
  bool CopyIn(const void* data, std::size_t count);
  bool FlushHeld(bool atStart);
  bool Grow(std::size_t needed);
  long Spill(const void* data, long count);
  long WriteFile(const void* data, long count);

  HGLOBAL Handle = nullptr;
  bool MemoryMode = true;
  bool Open = false;
  bool FileAllowed;
  std::size_t Capacity = 0;
  std::size_t End = 0;
  std::size_t Position = 0;
  std::size_t Growth;
  std::size_t MemoryLimit;
  BYTE* Data = nullptr;
  const int* File;
  bool FlushAtStart;
};

// The record operations of the string streams over a spill stream; each
// returns what its file form returns.
long WriteString(const std::string& text, TSpillStream& stream);
bool ReadString(std::string& out, TSpillStream& stream);
long WriteLong(LONG value, TSpillStream& stream);
long ReadLong(LONG& value, TSpillStream& stream);
long WritePair(const TLongPair& pair, TSpillStream& stream);
long ReadPair(TLongPair& pair, TSpillStream& stream);
long WritePoint(const POINT& pair, TSpillStream& stream);
long ReadPoint(POINT& pair, TSpillStream& stream);
long WriteRect(const RECT& rect, TSpillStream& stream);
long ReadRect(RECT& rect, TSpillStream& stream);
long WriteFontRecord(const TFontRecord& record, TSpillStream& stream);
long ReadFontRecord(TFontRecord& record, TSpillStream& stream);
HGLOBAL ReadBitmapFile(TSpillStream& stream);
