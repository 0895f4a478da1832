// Drawing off the screen: bitmaps, memory device contexts on them, copies
// from other contexts, and DIBs stretched with raster operations.
#pragma once

#include <QImage>
#include <vector>

#include "platform/core/dib.h"
#include "platform/gdi/gdi.h"

// Raster operations of StretchDIBits.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCPAINT = 0x00EE0086;
// Stretch modes.
constexpr int COLORONCOLOR = 3;

// A bitmap compatible with the screen: 32-bit pixels, black at first.
class TBitmap {
 public:
  TBitmap(int width, int height);
  QImage& Image() { return Pixels; }
  const QImage& Image() const { return Pixels; }

 private:
  QImage Pixels;
};

// The pixels the context shows in the rectangle from (x, y); black where it
// has none. Contexts on images and pixmaps are read; a window's context is
// black here, since reading a window belongs to the window layer.
QImage CopyFromDC(const TDC& dc, int x, int y, int width, int height);

// A device context on a bitmap (the bitmap selected into it for the
// context's life).
class TMemoryDC : public TDC {
 public:
  explicit TMemoryDC(TBitmap& bitmap) : TDC(&bitmap.Image()) {}
  // Copies the picture to (x, y).
  void BitBlt(int x, int y, const QImage& picture);
  // Only colour-on-colour (the pixels are dropped or repeated, never
  // blended) is drawn; returns the mode before.
  int SetStretchBltMode(int mode);
  // The whole DIB stretched into dest with SRCCOPY, SRCAND or SRCPAINT;
  // the rows drawn, 0 for a DIB it cannot show or another operation.
  int StretchDIBits(const RECT& dest, const TDib& dib, DWORD rop);

 private:
  int StretchMode = COLORONCOLOR;
};

// A 24-bit copy of a 16- or 32-bit DIB (bit-field masks applied), in a new
// block; null for other DIBs or without memory.
HGLOBAL DibTo24Bits(const TDib& dib);

// The halftone palette of the screen: 256 entries, a cube of six levels of
// red, green and blue (0, 51, ..., 255; red varying slowest), then 40 greys
// between black and white. The screen is always true colour here, so the
// palette serves pictures reduced to it rather than the display.
std::vector<PALETTEENTRY> CreateHalftonePalette();
