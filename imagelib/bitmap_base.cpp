/*
 * Shared base of the image readers. Load or LoadFromHandle lets go of the old block and runs
 * ReadHeader. AllocateAndRead then checks the sizes the geometry members give and allocates one
 * global block: the header, three masks when present, the palette, then the bits. ReadPalette and
 * ReadBits fill that block. ComputeSizes and SizesAreSane tie ImageSize and DibSize to the
 * geometry, and a process-wide limit caps pixels and bytes. Also holds the row-stride and
 * pixel-address helpers for bottom-up DIBs and a parser for option words.
 */
#include "imagelib/bitmap_base.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/lowio.h"

// Row bytes padded to a multiple of 4: width 3 at 24 bits is 72 bits, and (72 + 31) / 32 * 4 = 12.
// This form works in 32 bits; the size checks use RowStride64.
DWORD RowStride(DWORD width, DWORD bitCount) {
  return ((width * bitCount + 31) / 32) * 4;
}

std::uint64_t RowStride64(std::uint64_t width, std::uint64_t bitCount) {
  return ((width * bitCount + 31) / 32) * 4;
}

// Row y is counted from the top, and the rows are stored bottom-up, so it sits at biHeight - 1 -
// y. Null outside the picture or past the block; at depths below 8 bits, the result is the byte
// holding the pixel.
BYTE* PixelAddress(const TDib& dib, LONG x, LONG y) {
  if (!dib.IsOK()) return nullptr;
  const BITMAPINFOHEADER& h = *dib.GetInfoHeader();
  if (x < 0 || y < 0 || x >= h.biWidth || y >= h.biHeight) return nullptr;
  std::uint64_t stride = RowStride64(std::uint64_t(h.biWidth), h.biBitCount);
  std::uint64_t offset = std::uint64_t(h.biHeight - 1 - y) * stride +
                         std::uint64_t(x) * h.biBitCount / 8;
  std::uint64_t end = stride * std::uint64_t(h.biHeight);
  // The header may claim more rows than the block holds.
  if (offset >= end || offset >= dib.BitsSize()) return nullptr;
  return dib.GetBits() + offset;
}

TBitmap_Base::TBitmap_Base() : Handle(nullptr) {
  Description[0] = 0;
  Extensions[0] = 0;
  Capability = 0;
  ResetMembers();
}

TBitmap_Base::~TBitmap_Base() { Release(); }

void TBitmap_Base::ResetMembers() {
  Bits = nullptr;
  Handle = nullptr;
  Header = nullptr;
  Info = nullptr;
  Palette = nullptr;
  Masks = nullptr;
  HasMasks = 0;
  OwnsMemory = 1;
  Colors = 0;
  Width = 0;
  Height = 0;
  BitCount = 0;
  FileSize = 0;
  ImageSize = 0;
  PaletteBytes = 0;
  DibSize = 0;
  XPelsPerMeter = 0;
  YPelsPerMeter = 0;
  ColorsImportant = 0;
  HeaderSize = 40;
}

void TBitmap_Base::SetDescriptor(const char* description, const char* extensions,
                                 int capability) {
  std::snprintf(Description, sizeof Description, "%s", description);
  std::snprintf(Extensions, sizeof Extensions, "%s", extensions);
  Capability = capability;
}

// Leaves Handle and the pointers set; Load and LoadFromHandle clear them right after.
void TBitmap_Base::Release() {
  if (!Handle) return;
  GlobalUnlock(Handle);
  if (OwnsMemory) GlobalFree(Handle);
}

void TBitmap_Base::ComputeSizes() {
  // Unsigned arithmetic: absurd headers wrap here instead of overflowing, and
  // SizesAreSane refuses them before anything is allocated.
  ImageSize = LONG(RowStride(Width, BitCount) * DWORD(Height));
  PaletteBytes = LONG(DWORD(Colors) * 4u);
  // Example: 3 x 2 at 24 bits with no palette or masks gives ImageSize 12 * 2 = 24 and DibSize 40
  // + 0 + 24 = 64.
  DibSize = LONG((HasMasks ? 52u : 40u) + DWORD(PaletteBytes) + DWORD(ImageSize));
}

// Recomputes the sizes in 64 bits and accepts them only when the stored ImageSize and DibSize
// equal them. That holds only if ComputeSizes ran on the current geometry and did not wrap.
bool TBitmap_Base::SizesAreSane() const {
  if (Width == 0 || Height <= 0 || Colors < 0 || Colors > 65536) return false;
  std::uint64_t image = RowStride64(Width, BitCount) * std::uint64_t(Height);
  std::uint64_t total = (HasMasks ? 52u : 40u) + std::uint64_t(Colors) * 4 + image;
  return WithinImageLimit(Width, std::uint64_t(Height), total) &&
         std::uint64_t(ImageSize) == image && std::uint64_t(DibSize) == total;
}

namespace {
// One limit for every reader in the process; SetImageLimit replaces it.
TImageLimit imageLimit;
}  // namespace

void TBitmap_Base::SetImageLimit(const TImageLimit& limit) {
  // MaxBytes is capped at kMaxDibBytes, whatever is asked; MaxPixels is taken as given.
  imageLimit = {limit.MaxPixels, std::min(limit.MaxBytes, kMaxDibBytes)};
}

TImageLimit TBitmap_Base::GetImageLimit() { return imageLimit; }

// Both bounds are inclusive.
bool TBitmap_Base::WithinImageLimit(std::uint64_t width, std::uint64_t height,
                                    std::uint64_t bytes) {
  // Each side fits 32 bits wherever this is asked, so the product cannot wrap.
  return width * height <= imageLimit.MaxPixels && bytes <= imageLimit.MaxBytes;
}

// Zero also tells AllocateAndRead to skip ReadPalette.
int TBitmap_Base::ColorsForBitCount(WORD bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

namespace {
constexpr std::size_t kMaxOptionsText = 103;

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Walks the tokens of the options text (at most its first 103 characters) and
// returns the first for which match(token, length) holds.
template <typename Match>
const char* FindToken(const char* options, Match match) {
  if (!options) return nullptr;
  // strnlen reads no further than 103 bytes, even when options has no terminator; a token cut at
  // that limit ends there.
  std::size_t limit = strnlen(options, kMaxOptionsText);
  std::size_t i = 0;
  while (i < limit) {
    while (i < limit && IsSeparator(options[i])) ++i;
    std::size_t start = i;
    while (i < limit && !IsSeparator(options[i])) ++i;
    if (i > start && match(options + start, i - start)) return options + start;
  }
  return nullptr;
}

// Case-insensitive prefix test; an empty keyword never matches.
bool StartsWithNoCase(const char* token, std::size_t length, const char* keyword) {
  std::size_t n = std::strlen(keyword);
  if (n == 0 || length < n) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (std::toupper(static_cast<unsigned char>(token[k])) !=
        std::toupper(static_cast<unsigned char>(keyword[k])))
      return false;
  return true;
}
}  // namespace

// Whole-word match: the token must have the keyword's length, so "truncate" does not satisfy
// "trunc". Returns the token's position inside options.
const char* TBitmap_Base::HasOption(const char* options, const char* keyword) {
  if (!keyword) return nullptr;
  return FindToken(options, [&](const char* token, std::size_t length) {
    return length == std::strlen(keyword) && StartsWithNoCase(token, length, keyword);
  });
}

// Prefix match: "truncate" satisfies "trunc", so the returned token may run on past the keyword.
const char* TBitmap_Base::FindOption(const char* options, const char* keyword) {
  if (!keyword) return nullptr;
  return FindToken(options, [&](const char* token, std::size_t length) {
    return StartsWithNoCase(token, length, keyword);
  });
}

// Unlike LoadFromHandle, this starts from reset members, so no geometry from an earlier picture
// carries over.
int TBitmap_Base::Load(const char* path) {
  Release();
  ResetMembers();
  TFileHandle file(_open(path, _O_RDONLY | _O_BINARY));
  if (!file.IsOpen()) return kErrOpen;
  int result = ReadHeader(file.Get(), nullptr);
  if (result != kOk) return result;
  return AllocateAndRead(file.Get());
}

int TBitmap_Base::LoadFromHandle(int file, const char* options) {
  Release();
  // The geometry members stay as they are, but nothing may point into the
  // block that was just released.
  Handle = nullptr;
  Header = nullptr;
  Info = nullptr;
  Bits = nullptr;
  Palette = nullptr;
  Masks = nullptr;
  if (file < 0) return kErrOpen;
  int result = ReadHeader(file, options);
  if (result != kOk) return result;
  return AllocateAndRead(file);
}

// Same order as the block: 12 bytes of masks, then the palette when the depth has one, then the
// bits. On a failed read the block stays held until Release.
int TBitmap_Base::AllocateAndRead(int file) {
  if (!AllocateBlock()) return kErrMemory;
  if (HasMasks && _read(file, Masks, 12) != 12) return kErrShortRead;
  if (ColorsForBitCount(WORD(BitCount)) != 0) {
    int result = ReadPalette(file, Palette);
    if (result != kOk) return result;
  }
  return ReadBits(file, Bits);
}

bool TBitmap_Base::AllocateBlock() {
  // Sizes that do not describe a block we could hold are a memory failure:
  // the same answer an allocator gives for an impossible request.
  if (!SizesAreSane()) return false;
  // GHND allocates movable, zero-filled memory, so bits that are never read stay zero.
  Handle = GlobalAlloc(GHND, std::size_t(DibSize));
  if (!Handle) return false;
  auto* block = static_cast<BYTE*>(GlobalLock(Handle));
  if (!block) return false;

  Header = reinterpret_cast<BITMAPINFOHEADER*>(block);
  Info = reinterpret_cast<BITMAPINFO*>(block);
  // biSize stays 40 even with masks: BI_BITFIELDS puts the masks right after the 40-byte header.
  Header->biSize = 40;
  Header->biWidth = LONG(Width);
  Header->biHeight = Height;
  Header->biPlanes = 1;
  Header->biBitCount = WORD(BitCount);
  Header->biCompression = HasMasks ? BI_BITFIELDS : BI_RGB;
  Header->biSizeImage = DWORD(ImageSize);
  Header->biXPelsPerMeter = XPelsPerMeter ? XPelsPerMeter : kDefaultPelsPerMeter;
  Header->biYPelsPerMeter = YPelsPerMeter ? YPelsPerMeter : kDefaultPelsPerMeter;
  Header->biClrUsed = DWORD(Colors);
  Header->biClrImportant = DWORD(ColorsImportant);

  std::size_t masksBytes = HasMasks ? 12 : 0;
  Masks = HasMasks ? reinterpret_cast<DWORD*>(block + 40) : nullptr;
  Palette = reinterpret_cast<RGBQUAD*>(block + 40 + masksBytes);
  // Example: 8 bits with 256 colours and no masks puts the palette at 40 and the bits at 40 + 1024
  // = 1064.
  Bits = block + 40 + masksBytes + PaletteBytes;
  return true;
}

// Buffer is null when the block could not be had; Refill then fails.
TBitmap_Base::AHEAD::AHEAD() : Block(kBufferSize) { Buffer = Block.Get(); }

// Each chunk is read to the buffer's start; end of file or a read error leaves Count 0 and returns
// false.
bool TBitmap_Base::AHEAD::Refill(int file) {
  long n = Buffer ? _read(file, Buffer, kBufferSize) : -1;
  Position = 0;
  Count = n > 0 ? int(n) : 0;
  return n > 0;
}
