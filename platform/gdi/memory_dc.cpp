/*
 * Implements off-screen drawing: RGB32 bitmaps, memory contexts that paint into them, reading
 * pixels back from a context, stretching DIBs with three raster operations, packing 16- and 32-bit
 * DIBs into 24-bit blocks, and building a halftone palette. A TMemoryDC paints through the
 * inherited painter onto the bitmap's image, so the bitmap must outlive the context.
 */
#include "platform/gdi/memory_dc.h"

#include <QPainter>
#include <QPixmap>
#include <cstring>

TBitmap::TBitmap(int width, int height) : Pixels(width, height, QImage::Format_RGB32) {
  Pixels.fill(Qt::black);
}

QImage CopyFromDC(const TDC& dc, int x, int y, int width, int height) {
  QImage copy(width, height, QImage::Format_RGB32);
  copy.fill(Qt::black);
  QPaintDevice* device = dc.GetDevice();
  QImage shown;
  // Only image and pixmap devices yield pixels; any other device leaves shown null and the copy
  // black.
  if (auto* image = dynamic_cast<QImage*>(device)) shown = *image;
  else if (auto* pixmap = dynamic_cast<QPixmap*>(device)) shown = pixmap->toImage();
  if (!shown.isNull()) {
    QPainter painter(&copy);
    // Source mode makes the copied pixels replace the black fill; parts of the rectangle outside
    // the device stay black.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), shown, QRect(x, y, width, height));
  }
  return copy;
}

void TMemoryDC::BitBlt(int x, int y, const QImage& picture) {
  // The composition mode stays set on the painter for later drawing.
  Painter.setCompositionMode(QPainter::CompositionMode_Source);
  Painter.drawImage(QPoint(x, y), picture);
}

// The mode is only recorded; StretchDIBits scales without blending whatever it holds.
int TMemoryDC::SetStretchBltMode(int mode) {
  int before = StretchMode;
  StretchMode = mode;
  return before;
}

int TMemoryDC::StretchDIBits(const RECT& dest, const TDib& dib, DWORD rop) {
  QPainter::CompositionMode mode;
  if (rop == SRCCOPY) mode = QPainter::CompositionMode_Source;
  else if (rop == SRCAND) mode = QPainter::RasterOp_SourceAndDestination;
  else if (rop == SRCPAINT) mode = QPainter::RasterOp_SourceOrDestination;
  else return 0;
  QImage picture = DibToQImage(dib);
  if (picture.isNull()) return 0;
  const QRect target(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top);
  // Colour on colour: pixels repeated or dropped, no blending that would
  // turn a mask's black and white into greys.
  picture = picture.convertToFormat(QImage::Format_RGB32)
                .scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  Painter.setCompositionMode(mode);
  Painter.drawImage(target.topLeft(), picture);
  // This is dest's height after scaling, not the DIB's height.
  return picture.height();
}

HGLOBAL DibTo24Bits(const TDib& dib) {
  if (!dib.IsOK() || (dib.BitsPerPixel() != 16 && dib.BitsPerPixel() != 32)) return nullptr;
  const QImage picture = DibToQImage(dib).convertToFormat(QImage::Format_RGB32);
  if (picture.isNull()) return nullptr;
  const int width = picture.width(), height = picture.height();
  // Rows are padded to a multiple of 4 bytes: a width of 10 gives 240 bits, (240 + 31) / 32 = 8
  // words, so 32 bytes.
  const std::size_t stride = std::size_t((width * 24 + 31) / 32 * 4);
  HGLOBAL block = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + stride * height);
  if (!block) return nullptr;
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(bytes);
  *h = *dib.GetInfoHeader();
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biBitCount = 24;
  h->biCompression = BI_RGB;
  h->biClrUsed = 0;
  h->biSizeImage = DWORD(stride * height);
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    // The image is top-down, so row y is written from the end of the block, giving bottom-up row
    // order.
    BYTE* out = bytes + sizeof(BITMAPINFOHEADER) + std::size_t(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x, out += 3) {
      // Each stored pixel is in blue, green, red order.
      out[0] = BYTE(qBlue(in[x]));
      out[1] = BYTE(qGreen(in[x]));
      out[2] = BYTE(qRed(in[x]));
    }
  }
  GlobalUnlock(block);
  return block;
}

std::vector<PALETTEENTRY> CreateHalftonePalette() {
  std::vector<PALETTEENTRY> entries;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) entries.push_back({BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0});
  for (int i = 1; i <= 40; ++i) {
    // i * 255 / 41 for i from 1 to 40 gives greys 6 to 248, so neither black nor white repeats a
    // cube corner, and 216 + 40 = 256 entries.
    const BYTE grey = BYTE(i * 255 / 41);
    entries.push_back({grey, grey, grey, 0});
  }
  return entries;
}
