// The drawing side of the platform layer on QtGui: the DIB drawn as a QImage,
// polygon regions, the platform's errors and the screen's metrics.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <stdexcept>

#include "platform/core/dib.h"
#include "platform/core/wintypes.h"

// Errors raised by the platform itself. The programs do not catch them; the
// application object reports them (see TApplication::Run).
class TXOwl : public std::runtime_error {
 public:
  explicit TXOwl(const char* text) : std::runtime_error(text) {}
};

// A drawing object the system could not make.
class TXGdi : public TXOwl {
 public:
  TXGdi() : TXOwl("GDI failure") {}
};

class TColor {
 public:
  static constexpr COLORREF White = RGB(255, 255, 255);
  constexpr TColor(BYTE r, BYTE g, BYTE b) : Value(RGB(r, g, b)) {}
  constexpr operator COLORREF() const { return Value; }

 private:
  COLORREF Value;
};

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

COLORREF ColorRefFromRgb(QRgb rgb);

// The picture of a packed DIB (1, 4, 8, 16, 24 or 32 bits per pixel,
// uncompressed or with bit-field masks) as a top-down image. Colour-table
// indices beyond the table show black; rows that the block does not hold stay
// black. A null image for anything else.
QImage DibToQImage(const TDib& dib);
// Only the part of that picture inside area (picture coordinates, y = 0 at
// the top): an image of the size of area within the picture, whose pixels
// alone are converted. A null image also when that part is empty.
QImage DibToQImage(const TDib& dib, const QRect& area);

// Polygon fill modes.
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// A region made from a polygon. The polygon covers the pixels inside its
// outline, its right and bottom edges excluded, as GDI's polygon regions do.
class TRegion {
 public:
  // Throws TXGdi when the system makes no region of the points: fewer than
  // two, or none at all.
  TRegion(const POINT* points, int count, int fillMode);
  const QRegion& GetRegion() const { return Region; }
  // True when the region holds no pixel (a polygon along a line).
  bool IsEmpty() const { return Region.isEmpty(); }

 private:
  QRegion Region;
};

// A device context: drawing on a painter that the owner has set up.
class TDC {
 public:
  explicit TDC(QPaintDevice* device) : Painter(device) {}
  TDC(const TDC&) = delete;
  TDC& operator=(const TDC&) = delete;

  // Draws the whole DIB 1:1 with its top-left corner at dest's top-left,
  // showing the part of the picture from src on that fits into dest. Only
  // what the device can show (the part being repainted) is converted, so the
  // cost follows the screen, not the picture. Returns the number of scan
  // lines drawn.
  int SetDIBitsToDevice(const RECT& dest, const POINT& src, const TDib& dib);
  // What the context draws on.
  QPaintDevice* GetDevice() const { return Painter.device(); }

 protected:
  QPainter Painter;

 private:
  // The part of the device that drawing can change, in the painter's
  // coordinates: the device, narrowed to the region being repainted and to
  // the clip.
  QRect PaintableArea() const;
};

// The program's record of its environment: the primary screen's device
// capabilities. With the programs' high-DPI scaling off, a pixel here is a
// device pixel.
struct TInfoStruct {
  TInfoStruct();
  int ScreenWidth;   // HORZRES
  int ScreenHeight;  // VERTRES
  int BitsPixel;     // BITSPIXEL
};
