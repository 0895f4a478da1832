/*
 * Implements the record streams over low-level handles, in-memory cursors and C streams. Strings,
 * integer records and bitmap reads over handles go through the record_io templates. Handle string
 * reads keep whatever part they got. The cursor and C-stream string forms are written out here
 * with the same two-byte prefix. EachFontField fixes the font record's field order and widths, and
 * both the encoder and the decoder walk it, so they always agree on the 82-byte layout.
 */
#include "util/string_streams.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imagelib/bmp.h"
#include "platform/core/byte_writer.h"
#include "platform/core/lowio.h"
#include "util/record_io.h"

using record_io::PrefixLength;
using record_io::PutLength;
using record_io::StoredLength;
using record_io::UpToNul;

long WriteString(const std::string& text, int file) { return record_io::WriteString(text, file); }

bool ReadString(std::string& out, int file) {
  return record_io::ReadString(out, file, record_io::ShortString::KeepWhatWasRead);
}

bool ReadString(std::string& out, ByteCursor& in) {
  const std::size_t length = in.u16le();
  // Only the bytes actually present are copied: a prefix of 10 with 4 bytes left gives 4 bytes of
  // text. All 10 are then skipped, and the result is whatever failure state the cursor reports
  // after that.
  const std::size_t available = std::min(length, in.remaining());
  // When the prefix read has already failed, no bytes are taken.
  std::string text(reinterpret_cast<const char*>(in.here()), in.failed() ? 0 : available);
  in.skip(length);
  out = UpToNul(std::move(text));
  return !in.failed();
}

void WriteStreamString(const std::string& text, std::FILE* stream) {
  const std::size_t length = StoredLength(text);
  // Text that is too long writes nothing at all, not even the prefix; fwrite results are not
  // checked.
  if (!stream || length > kMaxStoredString) return;
  BYTE prefix[2];
  PutLength(prefix, length);
  std::fwrite(prefix, 1, 2, stream);
  if (length) std::fwrite(text.data(), 1, length, stream);
}

bool ReadStreamString(std::string& out, std::FILE* stream) {
  BYTE prefix[2];
  out.clear();
  if (!stream || std::fread(prefix, 1, 2, stream) != 2) return false;
  const std::size_t length = PrefixLength(prefix);
  std::string text(length, '\0');
  // A short read keeps what it got, as the file-handle form does, and returns false.
  std::size_t got = length ? std::fread(text.data(), 1, length, stream) : 0;
  text.resize(got);
  out = UpToNul(std::move(text));
  return got == length;
}

long WriteLong(LONG value, int file) { return record_io::WriteLong(value, file); }
long ReadLong(LONG& value, int file) { return record_io::ReadLong(value, file); }
long WritePair(const TLongPair& pair, int file) { return record_io::WritePair(pair, file); }
long ReadPair(TLongPair& pair, int file) { return record_io::ReadPair(pair, file); }
long WriteRect(const RECT& rect, int file) { return record_io::WriteRect(rect, file); }
long ReadRect(RECT& rect, int file) { return record_io::ReadRect(rect, file); }
long WritePoint(const POINT& pair, int file) { return record_io::WritePoint(pair, file); }
long ReadPoint(POINT& pair, int file) { return record_io::ReadPoint(pair, file); }

namespace {
// The stored font record, field by field in stored order.
struct FontLayout {
  BYTE bytes[kStoredFontRecordSize] = {};
  // The writer and the cursor share bytes: Put fills it for encoding, and Get reads it for
  // decoding.
  ByteWriter out{bytes, sizeof bytes};
  ByteCursor in{bytes, sizeof bytes};
  void Put(std::uint32_t v, int n) {
    if (n == 1) out.u8(v);
    else if (n == 2) out.u16le(v);
    else out.u32le(v);
  }
  std::uint32_t Get(int n) { return n == 1 ? in.u8() : n == 2 ? in.u16le() : in.u32le(); }
};

// Visits the stored fields in order with their stored widths: flags 4, five LONGs 20, eight BYTEs
// 8, face 32, point size 4, color 4, font type 2, min 4, max 4, which sums to 82. Error, DC and
// Style are never visited.
template <typename Field, typename Layout>
void EachFontField(TFontRecord& r, Layout&& visit) {
  visit(reinterpret_cast<Field*>(&r.Flags), 4);
  for (LONG* v : {&r.Height, &r.Width, &r.Escapement, &r.Orientation, &r.Weight})
    visit(reinterpret_cast<Field*>(v), 4);
  for (BYTE* b : {&r.Italic, &r.Underline, &r.StrikeOut, &r.CharSet, &r.OutPrecision,
                  &r.ClipPrecision, &r.Quality, &r.PitchAndFamily})
    visit(reinterpret_cast<Field*>(b), 1);
  for (char& c : r.FaceName) visit(reinterpret_cast<Field*>(&c), 1);
  visit(reinterpret_cast<Field*>(&r.PointSize), 4);
  visit(reinterpret_cast<Field*>(&r.Color), 4);
  visit(reinterpret_cast<Field*>(&r.FontType), 2);
  visit(reinterpret_cast<Field*>(&r.SizeMin), 4);
  visit(reinterpret_cast<Field*>(&r.SizeMax), 4);
}
}  // namespace

void EncodeFontRecord(const TFontRecord& record, BYTE* out) {
  FontLayout layout;
  // A copy, because EachFontField takes a non-const record.
  TFontRecord copy = record;
  EachFontField<void>(copy, [&](void* field, int n) {
    std::uint32_t v = 0;
    std::memcpy(&v, field, std::size_t(n));
    layout.Put(v, n);
  });
  std::memcpy(out, layout.bytes, sizeof layout.bytes);
}

void DecodeFontRecord(const BYTE* in, TFontRecord& record) {
  FontLayout layout;
  std::memcpy(layout.bytes, in, sizeof layout.bytes);
  // Reset first, so the fields the stored form leaves out read back as 0.
  record = TFontRecord{};
  EachFontField<void>(record, [&](void* field, int n) {
    std::uint32_t v = layout.Get(n);
    std::memcpy(field, &v, std::size_t(n));
  });
}

long WriteFontRecord(const TFontRecord& record, int file) {
  return record_io::WriteFontRecord(record, file);
}
long ReadFontRecord(TFontRecord& record, int file) { return record_io::ReadFontRecord(record, file); }

HGLOBAL ReadBitmapFile(int file) { return record_io::ReadBitmapFile(file); }

bool WriteBitmapFile(int file, const HGLOBAL* dib) {
  // A null pointer or handle returns false without touching the file.
  if (!dib || !*dib) return false;
  _TDIB codec;
  return codec.WriteDIB(file, *dib) == kOk;
}
