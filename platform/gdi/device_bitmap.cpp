/*
 * Implements the screen-compatible bitmap as a QImage whose format gives its rows the bytes of a
 * DIB row of the same depth. GetObject reports its size and depth, and GetDIBits copies rows out
 * bottom-up, each padded to four bytes.
 */
#include "platform/gdi/device_bitmap.h"

#include <algorithm>
#include <cstring>

namespace {
// The QImage formats whose bytes are those of a DIB row of the same depth:
// 5-5-5 words, blue-green-red triples, blue-green-red-unused quads.
QImage::Format FormatFor(int bitsPixel) {
  switch (bitsPixel) {
    case 16: return QImage::Format_RGB555;
    case 24: return QImage::Format_BGR888;
    // Any depth other than 16 or 24 gets the 32-bit format.
    default: return QImage::Format_RGB32;
  }
}
}  // namespace

TBitmap::TBitmap(int width, int height, int bitsPixel) : BitsPixel(bitsPixel) {
  if (width > 0 && height > 0) Pixels = QImage(width, height, FormatFor(bitsPixel));
}

BITMAP TBitmap::GetObject() const {
  BITMAP b;
  b.bmWidth = Pixels.width();
  b.bmHeight = Pixels.height();
  b.bmWidthBytes = LONG(Pixels.bytesPerLine());
  b.bmBitsPixel = WORD(BitsPixel);
  return b;
}

int TBitmap::GetDIBits(UINT start, UINT lines, BYTE* bits) const {
  const UINT height = UINT(Pixels.height());
  if (start >= height) return 0;
  // Asking past the top row yields only the rows that exist.
  lines = std::min(lines, height - start);
  // Width 3 at 24 bits: 72 bits round up to 12 bytes, of which 9 are pixels and 3 are zeroed
  // padding.
  const std::size_t stride = (std::size_t(Pixels.width()) * BitsPixel + 31) / 32 * 4;
  const std::size_t used = std::size_t(Pixels.width()) * BitsPixel / 8;
  for (UINT i = 0; i < lines; ++i) {
    const UINT row = start + i;  // from the bottom
    std::memcpy(bits + i * stride, Pixels.constScanLine(int(height - 1 - row)), used);
    std::memset(bits + i * stride + used, 0, stride - used);
  }
  return int(lines);
}
