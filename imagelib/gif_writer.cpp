// The GIF89a writer of TGIF: logical screen, looping and graphic control
// extensions, images with LZW-compressed indices, comments and the trailer.
#include <algorithm>
#include <cstring>
#include <memory>

#include "imagelib/gif.h"
#include "platform/core/byte_writer.h"
#include "platform/core/locked_block.h"
#include "platform/core/lowio.h"

namespace {
constexpr int kEmpty = TLzwTables::kCodes;  // no string, no child, no prefix
constexpr int kChildSlots = 12;
constexpr DWORD kMaxSide = 0xFFFF;  // a GIF stores sides in 16 bits
// The strings that found no free slot in their prefix's slots, by prefix
// and suffix; twice as many places as codes keeps probes short.
constexpr int kHashSize = 2 * TLzwTables::kCodes;
// Bytes gathered before they go to the file in one write.
constexpr std::size_t kFlushAt = 1 << 16;

// The encoder's current string and its output block: one GIF is encoded at
// a time, so this state is shared by all writers.
struct TEncoderState {
  int String = kEmpty;
  BYTE Block[256] = {};  // a length byte and 255 data bytes
  int Index = 1;         // the data byte being filled, 1 to 255
  int Offset = 0;        // bits of it already used, 0 to 7
} Encoder;

void Put16(BYTE* at, DWORD value) { ByteWriter(at, 2).u16le(value); }

// log2 of a colour count of 2 to 256 that is a power of two, else 0.
int SizeCode(DWORD colours) {
  for (int s = 1; s <= 8; ++s)
    if (colours == DWORD(1) << s) return s;
  return 0;
}

// Colour-table entry i of the DIB as red, green, blue; black beyond its table.
void PutColour(const TPalette& palette, UINT i, BYTE* rgb) {
  PALETTEENTRY e{};
  palette.GetPaletteEntries(i, 1, &e);
  rgb[0] = e.peRed;
  rgb[1] = e.peGreen;
  rgb[2] = e.peBlue;
}

// The first entry of the DIB's colour table equal to colour, or -1.
int ColourIndex(const TPalette& palette, COLORREF colour) {
  for (UINT i = 0; i < palette.GetNumEntries(); ++i) {
    PALETTEENTRY e{};
    palette.GetPaletteEntries(i, 1, &e);
    if (RGB(e.peRed, e.peGreen, e.peBlue) == colour) return int(i);
  }
  return -1;
}

// The index of colour for a descriptor field: 0 when absent or without a DIB.
BYTE IndexOrZero(const TDib* dib, COLORREF colour) {
  if (!dib) return 0;
  return BYTE(std::max(0, ColourIndex(TPalette(*dib), colour)));
}

// A hash entry holds the string's prefix and suffix above its code, so one
// load tells whether it is the one looked for.
constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
std::uint32_t KeyOf(int string, int c) { return std::uint32_t(string) << 8 | std::uint32_t(c); }
int HashOf(std::uint32_t key) { return int((key * 2654435761u >> 19) & (kHashSize - 1)); }

int BitLength(int code) {
  int bits = 3;
  while (bits < 12 && (code >> bits) != 0) ++bits;
  return bits;
}
}  // namespace

void TGIF::Emit(int file, const void* data, std::size_t size) {
  auto* bytes = static_cast<const BYTE*>(data);
  Pending.insert(Pending.end(), bytes, bytes + size);
  if (Pending.size() >= kFlushAt) Flush(file);
}

void TGIF::Flush(int file) {
  if (!Pending.empty() && !WriteError &&
      _write(file, Pending.data(), Pending.size()) != long(Pending.size()))
    WriteError = true;
  Pending.clear();
}

void TGIF::WriteScreen(int file, int width, int height, int bitsPerPixel, const TDib* dib) {
  DWORD n = bitsPerPixel >= 1 && bitsPerPixel <= 8 ? DWORD(1) << bitsPerPixel : 0;
  BitCount = DWORD(bitsPerPixel);
  Width = DWORD(width);
  Height = height;
  Colors = int(n);
  if (GlobalColors != 0 && GlobalColors <= n) n = GlobalColors;
  else GlobalColors = 0;
  int s = SizeCode(n);
  if (s == 0) return;

  bool table = HasGlobalTable && dib;
  BYTE screen[13] = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(screen + 6, DWORD(width));
  Put16(screen + 8, DWORD(height));
  screen[10] = BYTE((HasGlobalTable ? 0x80 : 0) + s - 1);
  screen[11] = table ? IndexOrZero(dib, BackgroundColor) : 0;
  Emit(file, screen, sizeof screen);
  if (table) {
    TPalette palette(*dib);
    BYTE rgb[768];
    for (UINT i = 0; i < n; ++i) PutColour(palette, i, rgb + i * 3);
    Emit(file, rgb, n * 3);
  }
  Flush(file);
  DataStart = LONG(_lseek(file, 0, SEEK_CUR));
}

void TGIF::WriteFrameControl(int file, const GIFFRAME& frame, const TDib* dib) {
  Frame = frame;
  if (!LoopWritten) {
    BYTE loop[19] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1};
    Put16(loop + 16, DWORD(LoopCount));
    Emit(file, loop, sizeof loop);
    LoopWritten = 1;
  }
  BYTE control[8] = {0x21, 0xF9, 4};
  control[3] = BYTE((Frame.Transparent ? 1 : 0) | (Frame.UserInput ? 2 : 0) | Frame.Disposal * 4);
  Put16(control + 4, (Frame.Delay & 0xFFFF) / 10);
  control[6] = Frame.Transparent ? IndexOrZero(dib, Frame.TransparentColor) : 0;
  Emit(file, control, sizeof control);
  Flush(file);
}

void TGIF::WriteComment(int file) {
  if (Comment.empty()) return;
  const BYTE label[2] = {0x21, 0xFE};
  Emit(file, label, 2);
  for (std::size_t at = 0; at < Comment.size(); at += 255) {
    BYTE length = BYTE(std::min<std::size_t>(255, Comment.size() - at));
    Emit(file, &length, 1);
    Emit(file, Comment.data() + at, length);
  }
  const BYTE terminator = 0;
  Emit(file, &terminator, 1);
  Flush(file);
}

void TGIF::WriteTrailer(int file) {
  const BYTE trailer = 0x3B;
  Emit(file, &trailer, 1);
  Flush(file);
}

void TGIF::WriteImage(int file, const GIFFRAME& frame, const TDib* dib) {
  if (!dib || !dib->IsOK()) return;
  Frame = frame;
  const BITMAPINFOHEADER& h = *dib->GetInfoHeader();
  if (h.biWidth <= 0 || h.biHeight <= 0 || DWORD(h.biWidth) > kMaxSide ||
      DWORD(h.biHeight) > kMaxSide || h.biBitCount > 8 || h.biCompression != BI_RGB)
    return;
  DWORD width = DWORD(h.biWidth), height = DWORD(h.biHeight);
  if (dib->BitsSize() < std::size_t(RowStride(width, h.biBitCount)) * height) return;
  DWORD n = DWORD(1) << h.biBitCount;
  if (Frame.LocalColors != 0 && Frame.LocalColors <= n) n = Frame.LocalColors;
  else Frame.LocalColors = 0;
  int s = SizeCode(n);
  if (s == 0) return;

  BYTE descriptor[10] = {0x2C};
  Put16(descriptor + 1, Frame.FrameLeft);
  Put16(descriptor + 3, Frame.FrameTop);
  Put16(descriptor + 5, width);
  Put16(descriptor + 7, height);
  descriptor[9] = BYTE((Frame.HasLocalTable ? 0x80 : 0) + (Frame.Interlaced ? 0x40 : 0) + s - 1);
  Emit(file, descriptor, sizeof descriptor);
  if (Frame.HasLocalTable) {
    TPalette palette(*dib);
    BYTE rgb[768];
    for (UINT i = 0; i < n; ++i) PutColour(palette, i, rgb + i * 3);
    Emit(file, rgb, n * 3);
  }

  TLockedBlock indices(std::size_t(width) * height);
  if (!indices.Get()) return Flush(file);
  Indices = indices.Get();
  UnpackRows(*dib, width, height);
  // LZW needs a code for clear and end beyond the indices; 1-bit pictures
  // use the smallest size GIF allows.
  MinCodeSize = h.biBitCount == 1 ? 2 : h.biBitCount;
  const BYTE minCodeSize = BYTE(MinCodeSize);
  Emit(file, &minCodeSize, 1);
  CompressImage(file, width, height);
  Indices = nullptr;
  Flush(file);
}

// The DIB's rows into Indices, top row first (DIB rows run bottom-up); an
// interlaced image takes each row to its place in transmission order.
void TGIF::UnpackRows(const TDib& dib, DWORD width, DWORD height) {
  const WORD bits = dib.BitsPerPixel();
  const DWORD stride = RowStride(width, bits);
  std::vector<DWORD> order;
  if (Frame.Interlaced) {
    order.resize(height);
    NumberInterlacedRows(order.data(), height);
  }
  for (DWORD row = 0; row < height; ++row) {
    const BYTE* source = dib.GetBits() + std::size_t(height - 1 - row) * stride;
    BYTE* out = Indices + std::size_t(Frame.Interlaced ? order[row] : row) * width;
    if (bits == 8) {
      std::memcpy(out, source, width);
    } else if (bits == 4) {
      for (DWORD x = 0; x < width; ++x) out[x] = (x & 1) ? source[x / 2] & 0x0F : source[x / 2] >> 4;
    } else {
      for (DWORD x = 0; x < width; ++x) out[x] = (source[x / 8] >> (7 - x % 8)) & 1;
    }
  }
}

void TGIF::CompressImage(int file, DWORD width, DWORD height) {
  TLockedBlock slots(std::size_t(TLzwTables::kCodes) * kChildSlots * sizeof(std::int32_t));
  if (!slots.Get()) return;
  ChildSlots = slots.As<std::int32_t>();
  ClearCode = 1 << MinCodeSize;
  EndCode = ClearCode + 1;
  ResetEncoderTable();
  EncodeValue(file, ClearCode);
  const std::size_t count = std::size_t(width) * height;
  for (std::size_t i = 0; i < count; ++i) EncodeValue(file, Indices[i]);
  EncodeValue(file, EndCode);
  ChildSlots = nullptr;
}

// The roots alone in the table, every child slot empty.
void TGIF::ResetEncoderTable() {
  NextCode = ClearCode + 2;
  for (int i = 0; i < NextCode; ++i) {
    LzwTables.Prefix[i] = kEmpty;
    LzwTables.Suffix[i] = BYTE(i);
  }
  std::fill(ChildSlots, ChildSlots + TLzwTables::kCodes * kChildSlots, kEmpty);
  ChildHash.assign(kHashSize, kNoEntry);
}

// The code of string extended by c, or -1. Most strings have few children
// and are found in their slots; the children that found no free slot are
// looked up by hash instead of searched for from end to end (the same entry
// either way: a string and a byte have one entry at most).
int TGIF::FindChild(int string, int c) const {
  // A single index is its own root code.
  if (string == kEmpty) return c;
  // A slot holds its child's code with the child's last byte above it, so
  // one load tells whether it is the one looked for.
  const std::int32_t* slot = ChildSlots + string * kChildSlots;
  const std::int32_t wanted = c << 12;
  for (int k = 0; k < kChildSlots; ++k) {
    if (slot[k] == kEmpty) return -1;
    if ((slot[k] & ~0xFFF) == wanted) return slot[k] & 0xFFF;
  }
  const std::uint32_t key = KeyOf(string, c);
  for (int at = HashOf(key);; at = (at + 1) & (kHashSize - 1)) {
    const std::uint32_t entry = ChildHash[at];
    if (entry == kNoEntry) return -1;
    if (entry >> 12 == key) return int(entry & 0xFFF);
  }
}

void TGIF::AddChild(int string, int c) {
  LzwTables.Prefix[NextCode] = string;
  LzwTables.Suffix[NextCode] = BYTE(c);
  std::int32_t* slot = ChildSlots + string * kChildSlots;
  std::int32_t* free = std::find(slot, slot + kChildSlots, kEmpty);
  if (free != slot + kChildSlots) {
    *free = c << 12 | NextCode;
    return;
  }
  const std::uint32_t key = KeyOf(string, c);
  int at = HashOf(key);
  while (ChildHash[at] != kNoEntry) at = (at + 1) & (kHashSize - 1);
  ChildHash[at] = key << 12 | std::uint32_t(NextCode);
}

void TGIF::EncodeValue(int file, int value) {
  if (value == ClearCode) {
    Encoder.String = kEmpty;
    CodeSize = MinCodeSize + 1;
    std::memset(Encoder.Block, 0, sizeof Encoder.Block);
    Encoder.Index = 1;
    Encoder.Offset = 0;
    PutCode(file, ClearCode, CodeSize);
    return;
  }
  if (value == EndCode) {
    if (Encoder.String != kEmpty) PutCode(file, Encoder.String, CodeSize);
    PutCode(file, EndCode, CodeSize);
    return;
  }
  int found = FindChild(Encoder.String, value);
  if (found >= 0) {
    Encoder.String = found;
    return;
  }
  if (NextCode == TLzwTables::kCodes) {
    // The table is full: start a new one, the clear code still at 12 bits.
    PutCode(file, Encoder.String, CodeSize);
    ResetEncoderTable();
    PutCode(file, ClearCode, CodeSize);
    CodeSize = MinCodeSize + 1;
  } else {
    AddChild(Encoder.String, value);
    PutCode(file, Encoder.String, CodeSize);
    CodeSize = BitLength(NextCode);
    ++NextCode;
  }
  Encoder.String = value;
}

// Codes go into the block least significant bit first; a full block of 255
// data bytes is written as soon as its last byte completes.
void TGIF::PutCode(int file, int code, int width) {
  auto advance = [&] {
    if (Encoder.Index < 255) {
      ++Encoder.Index;
      return;
    }
    Encoder.Block[0] = 255;
    Emit(file, Encoder.Block, 256);
    std::memset(Encoder.Block, 0, sizeof Encoder.Block);
    Encoder.Index = 1;
  };
  const std::uint32_t shifted = std::uint32_t(code) << Encoder.Offset;
  const int end = Encoder.Offset + width;
  Encoder.Block[Encoder.Index] |= BYTE(shifted);
  if (end >= 8) {
    advance();
    if (end > 8) Encoder.Block[Encoder.Index] = BYTE(shifted >> 8);
  }
  if (end >= 16) {
    advance();
    if (end > 16) Encoder.Block[Encoder.Index] = BYTE(shifted >> 16);
  }
  Encoder.Offset = end % 8;
  if (code != EndCode) return;

  // The last block holds the bytes begun so far. Should the end code have
  // filled a block exactly, no empty one is written: a zero length would
  // already end the data, and the terminator after it would stand alone.
  int length = Encoder.Offset == 0 ? Encoder.Index - 1 : Encoder.Index;
  Encoder.Block[0] = BYTE(length);
  if (length > 0) Emit(file, Encoder.Block, std::size_t(length) + 1);
  const BYTE terminator = 0;
  Emit(file, &terminator, 1);
}

int CheckGifWritable(const TDib& picture) {
  if (!picture.IsOK()) return kErrNullHandle;
  const BITMAPINFOHEADER& h = *picture.GetInfoHeader();
  const WORD bits = h.biBitCount;
  if ((bits != 1 && bits != 4 && bits != 8) || h.biCompression != BI_RGB) return kErrGifWriteDepth;
  if (h.biWidth <= 0 || h.biHeight <= 0) return kErrZeroSize;
  if (DWORD(h.biWidth) > kMaxSide || DWORD(h.biHeight) > kMaxSide) return kErrGifWriteSize;
  if (picture.BitsSize() < std::size_t(RowStride(DWORD(h.biWidth), bits)) * DWORD(h.biHeight))
    return kErrNullHandle;
  return kOk;
}

int TGIF::WriteDIB(int file, HGLOBAL dib) {
  if (!dib) return kErrNullHandle;
  TDib picture(dib, NoAutoDelete);
  if (int refused = CheckGifWritable(picture)) return refused;
  const BITMAPINFOHEADER& h = *picture.GetInfoHeader();
  HasGlobalTable = 1;
  GlobalColors = 0;
  WriteScreen(file, h.biWidth, h.biHeight, h.biBitCount, &picture);
  WriteImage(file, GIFFRAME{}, &picture);
  WriteComment(file);
  WriteTrailer(file);
  return WriteError ? kErrWrite : kOk;
}

int WriteGifAnimation(int file, const std::vector<HGLOBAL>& frames, DWORD delay, int loopCount) {
  if (frames.empty()) return kErrNullHandle;
  std::vector<std::unique_ptr<TDib>> pictures;
  LONG width = 0, height = 0;
  WORD bits = 1;
  for (HGLOBAL frame : frames) {
    if (!frame) return kErrNullHandle;
    pictures.push_back(std::make_unique<TDib>(frame, NoAutoDelete));
    if (int refused = CheckGifWritable(*pictures.back())) return refused;
    width = std::max(width, pictures.back()->Width());
    height = std::max(height, pictures.back()->Height());
    bits = std::max(bits, pictures.back()->BitsPerPixel());
  }
  // No global table: each frame brings its own, so its indices stay as they are.
  TGIF gif;
  gif.LoopCount = loopCount;
  gif.WriteScreen(file, width, height, bits, nullptr);
  GIFFRAME frame{};
  frame.Delay = delay;
  frame.HasLocalTable = 1;
  for (const auto& picture : pictures) {
    gif.WriteFrameControl(file, frame, picture.get());
    gif.WriteImage(file, frame, picture.get());
  }
  gif.WriteTrailer(file);
  return gif.WriteFailed() ? kErrWrite : kOk;
}
