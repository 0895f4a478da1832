// The PNG writer: a packed DIB encoded by libspng, a row at a time, straight
// into the file.
#include <cstring>

#include <spng.h>

#include "imagelib/png.h"
#include "platform/core/dib.h"
#include "platform/core/lowio.h"

namespace {
using TEncoder = std::unique_ptr<spng_ctx, TPNG::TContextFree>;

int WriteToFile(spng_ctx* /*ctx*/, void* user, void* bytes, std::size_t length) {
  int file = *static_cast<int*>(user);
  return _write(file, bytes, length) == long(length) ? 0 : SPNG_IO_ERROR;
}

bool IsWritableDepth(WORD bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// A palette PNG gets the DIB's whole table, padded with black to the
// depth's full size, so that every index a pixel may hold is defined.
void SetPalette(spng_ctx* ctx, const TDib& dib) {
  spng_plte plte{};
  plte.n_entries = 1u << dib.BitsPerPixel();
  const RGBQUAD* table = dib.GetColors();
  DWORD colours = dib.NumColors();
  for (DWORD i = 0; i < plte.n_entries && i < colours; ++i)
    plte.entries[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 255};
  spng_set_plte(ctx, &plte);
}

// The DIB keeps blue, green, red; PNG wants red, green, blue.
void SwapRedBlue(const BYTE* from, BYTE* to, DWORD width) {
  for (DWORD x = 0; x < width; ++x) {
    to[3 * x] = from[3 * x + 2];
    to[3 * x + 1] = from[3 * x + 1];
    to[3 * x + 2] = from[3 * x];
  }
}

int EncodeRows(spng_ctx* ctx, const TDib& dib, std::size_t rowBytes, std::size_t stride) {
  std::vector<BYTE> row(rowBytes);
  const DWORD width = DWORD(dib.Width());
  const BYTE* bits = dib.GetBits();
  int error = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                                SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  for (LONG y = dib.Height() - 1; error == SPNG_OK && y >= 0; --y) {
    const BYTE* dibRow = bits + std::size_t(y) * stride;
    if (dib.BitsPerPixel() == 24) SwapRedBlue(dibRow, row.data(), width);
    else std::memcpy(row.data(), dibRow, rowBytes);
    error = spng_encode_row(ctx, row.data(), rowBytes);
  }
  return error == SPNG_EOI ? kOk : kErrWrite;
}
}  // namespace

int TPNG::WriteDIB(int file, HGLOBAL handle) {
  if (!handle) return kErrNullHandle;
  TDib dib(handle, NoAutoDelete);
  if (!dib.IsOK() || dib.Width() <= 0 || dib.Height() <= 0) return kErrNullHandle;
  const WORD bitCount = dib.BitsPerPixel();
  if (!IsWritableDepth(bitCount) || dib.GetInfoHeader()->biCompression != BI_RGB)
    return kErrPngWriteDepth;
  const std::size_t stride = RowStride(DWORD(dib.Width()), bitCount);
  if (dib.BitsSize() / stride < std::size_t(dib.Height())) return kErrNullHandle;

  TEncoder encoder(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!encoder) return kErrMemory;
  spng_ctx* ctx = encoder.get();
  spng_set_png_stream(ctx, WriteToFile, &file);
  spng_ihdr ihdr{};
  ihdr.width = std::uint32_t(dib.Width());
  ihdr.height = std::uint32_t(dib.Height());
  ihdr.bit_depth = bitCount == 24 ? 8 : BYTE(bitCount);
  ihdr.color_type = bitCount == 24 ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_INDEXED;
  spng_set_ihdr(ctx, &ihdr);
  if (bitCount != 24) SetPalette(ctx, dib);
  const std::size_t rowBytes = (std::size_t(dib.Width()) * bitCount + 7) / 8;
  return EncodeRows(ctx, dib, rowBytes, stride);
}
