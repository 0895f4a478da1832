// The loader's metafile branch: the picture played at its own frame onto a
// white bitmap of the screen's format, handed over as a packed DIB.
#include <QPainter>

#include "imagelib/bmp.h"
#include "imagelib/metafile.h"
#include "imagelib/row_conversions.h"
#include "platform/gdi/device_bitmap.h"

namespace {
// The bitmap and both DIBs must stay within the image limit.
bool SizeAllowed(LONG width, LONG height) {
  if (width <= 0 || height <= 0) return false;
  return TBitmap_Base::WithinImageLimit(
      DWORD(width), DWORD(height),
      RowStride64(DWORD(width), 32) * DWORD(height) + sizeof(BITMAPINFOHEADER));
}

// 16- and 32-bit renderings become 24-bit, row by row.
HGLOBAL Widen(_TDIB& source) {
  _TDIB target(LONG(source.Width), source.Height, 24);
  if (!target.Bits) return nullptr;
  const DWORD from = RowStride(source.Width, source.BitCount), to = RowStride(source.Width, 24);
  for (LONG i = 0; i < source.Height; ++i) {
    const BYTE* row = source.Bits + std::size_t(i) * from;
    BYTE* out = target.Bits + std::size_t(i) * to;
    if (source.BitCount == 16) Rgb555ToRgb24(row, out, source.Width);
    else Rgb32ToRgb24(row, out, source.Width);
  }
  target.OwnsMemory = 0;
  return target.Handle;
}
}  // namespace

HGLOBAL LoadMetafileImage(const char* path, int& code) {
  TWMF metafile(path);
  code = kErrSignature;
  if (!metafile.Loaded) return nullptr;
  code = kErrMemory;
  if (!SizeAllowed(metafile.PixelWidth, metafile.PixelHeight)) return nullptr;
  TBitmap bitmap(metafile.PixelWidth, metafile.PixelHeight, ScreenBitsPixel());
  if (bitmap.Image().isNull()) return nullptr;
  bitmap.Image().fill(Qt::white);
  const RECT rect{0, 0, metafile.PixelWidth, metafile.PixelHeight};
  {
    QPainter dc(&bitmap.Image());
    metafile.Play(&dc, rect);
  }
  _TDIB dib(bitmap, metafile.GetPalette());
  if (!dib.Bits) return nullptr;
  HGLOBAL handle;
  if (dib.BitCount == 16 || dib.BitCount == 32) {
    handle = Widen(dib);
  } else {
    dib.OwnsMemory = 0;
    handle = dib.Handle;
  }
  if (handle) code = kOk;
  return handle;
}
