/*
 * Turns an uncompressed 24-bit packed DIB into a new 8-bit one with a NeuQuant-trained palette,
 * and duplicates global blocks. ReduceToPalette checks its arguments and then locates the source
 * rows through TrueColourBits. It fills the result's header, trains the quantizer on the source
 * bytes, maps each pixel to its nearest entry, and only then writes the colour table. TLock keeps
 * each block locked for its scope, so every early return leaves the blocks unlocked.
 */
#include "colour/colour_depth.h"

#include <cstdint>
#include <cstring>

#include "colour/neuquant.h"
#include "imagelib/bitmap_base.h"

namespace {
// The table always takes all 256 slots of 4 bytes (1024 bytes), however few colours are trained.
constexpr std::size_t kTableBytes = 256 * sizeof(RGBQUAD);

// Locks a block for the scope.
class TLock {
 public:
  explicit TLock(HGLOBAL block) : Block(block), Data(static_cast<BYTE*>(GlobalLock(block))) {}
  ~TLock() { GlobalUnlock(Block); }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;
  BYTE* Get() const { return Data; }

 private:
  HGLOBAL Block;
  BYTE* Data;
};

// The source's pixel rows when it is an uncompressed 24-bit DIB that holds
// all of them, else null.
const BYTE* TrueColourBits(HGLOBAL dib, const BYTE* block) {
  const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(block);
  std::size_t size = GlobalSize(dib);
  if (size < sizeof(BITMAPINFOHEADER) || h->biCompression != BI_RGB || h->biBitCount != 24 ||
      h->biWidth <= 0 || h->biHeight <= 0)
    return nullptr;
  // The rows start after the header and biClrUsed table entries of 4 bytes each.
  std::uint64_t offset = sizeof(BITMAPINFOHEADER) + 4ull * h->biClrUsed;
  // The source header's values are used as they stand, so a header whose rows reach past
  // GlobalSize is refused here.
  std::uint64_t rows = RowStride64(DWORD(h->biWidth), 24) * std::uint64_t(h->biHeight);
  // The quantizer counts the picture's bytes in 32 bits.
  if (offset + rows > size || 3ull * DWORD(h->biWidth) * DWORD(h->biHeight) > INT32_MAX)
    return nullptr;
  return block + offset;
}

void FillHeader(BITMAPINFOHEADER& h, LONG width, LONG height, DWORD imageBytes) {
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biCompression = BI_RGB;
  h.biSizeImage = imageBytes;
  h.biXPelsPerMeter = kDefaultPelsPerMeter;
  h.biYPelsPerMeter = kDefaultPelsPerMeter;
  h.biClrUsed = 256;
  h.biClrImportant = 0;
}

// Trains a quantizer of colours neurons on the first width * height pixels
// of the rows taken as one run of bytes, row padding included, as the
// quantizer has always seen them.
void Train(TNeuQuant& quant, const BYTE* bits, LONG width, LONG height, int colours,
           int sampleFactor) {
  quant.NetSize = colours;
  quant.RadiusBiasShift = 6;
  quant.RadiusDec = 30;
  quant.Picture = bits;
  quant.LengthCount = int(3 * width * height);
  quant.SampleFac = sampleFactor;
  quant.Train();
}
}  // namespace

// targetBits is only range-checked; the result is 8-bit whatever it says.
HGLOBAL ReduceToPalette(HGLOBAL dib, int colours, int targetBits, int sampleFactor) {
  if (!dib || targetBits > 8 || colours < 1 || colours > TNeuQuant::kMaxNetSize ||
      sampleFactor < 1)
    return nullptr;
  TLock source(dib);
  const BYTE* sourceBits = TrueColourBits(dib, source.Get());
  if (!sourceBits) return nullptr;
  const auto& sh = *reinterpret_cast<const BITMAPINFOHEADER*>(source.Get());
  const DWORD sourceStride = RowStride(DWORD(sh.biWidth), 24);
  const DWORD stride = RowStride(DWORD(sh.biWidth), 8);
  const DWORD imageBytes = stride * DWORD(sh.biHeight);

  // GHND zero-fills the block, so table entries from colours up to 255 stay black and row padding
  // stays zero.
  HGLOBAL result = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + kTableBytes + imageBytes);
  if (!result) return nullptr;
  TLock target(result);
  FillHeader(*reinterpret_cast<BITMAPINFOHEADER*>(target.Get()), sh.biWidth, sh.biHeight,
             imageBytes);

  auto quant = std::make_unique<TNeuQuant>();
  Train(*quant, sourceBits, sh.biWidth, sh.biHeight, colours, sampleFactor);
  // The pixel bytes follow the full 1024-byte table, matching the biClrUsed of 256 set in
  // FillHeader.
  BYTE* bits = target.Get() + sizeof(BITMAPINFOHEADER) + kTableBytes;
  // biHeight is copied from the source, so the row order matches it. DIB pixels are blue, green,
  // red, which is the byte order passed to SearchIndex.
  for (LONG y = 0; y < sh.biHeight; ++y) {
    const BYTE* in = sourceBits + std::size_t(y) * sourceStride;
    BYTE* out = bits + std::size_t(y) * stride;
    for (LONG x = 0; x < sh.biWidth; ++x, in += 3) out[x] = BYTE(quant->SearchIndex(in[0], in[1], in[2]));
  }
  auto* table = reinterpret_cast<RGBQUAD*>(target.Get() + sizeof(BITMAPINFOHEADER));
  // Only trained entries are written; RGBQUAD takes blue, green, red, then a zero reserved byte.
  for (int i = 0; i < colours; ++i) {
    PALETTEENTRY e{};
    quant->ColorPalette->GetPaletteEntries(UINT(i), 1, &e);
    table[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
  }
  return result;
}

HGLOBAL CopyGlobalBlock(HGLOBAL block) {
  if (!block) return nullptr;
  // The copy takes GlobalSize of the source. A zero-size block gets an empty copy, with no memcpy.
  const std::size_t size = GlobalSize(block);
  HGLOBAL copy = GlobalAlloc(GHND, size);
  if (!copy) return nullptr;
  TLock from(block), to(copy);
  if (size) std::memcpy(to.Get(), from.Get(), size);
  return copy;
}
