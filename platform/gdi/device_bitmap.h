// A bitmap compatible with the screen, held as a QImage a painter can draw on.
#pragma once

#include <QImage>

#include "platform/core/device_bitmap.h"

class TBitmap : public TDeviceBitmap {
 public:
  // A bitmap of the screen's format (16, 24 or 32 bits); null image when
  // the size is not positive or memory cannot be had.
  TBitmap(int width, int height, int bitsPixel);
  QImage& Image() { return Pixels; }
  BITMAP GetObject() const override;
  int GetDIBits(UINT start, UINT lines, BYTE* bits) const override;

 private:
  QImage Pixels;
  int BitsPixel;
};
