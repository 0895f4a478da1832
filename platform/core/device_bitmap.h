// A device-dependent bitmap as the DIB code sees it: its description and
// its rows copied out in DIB layout. The drawing layer implements it.
#pragma once

#include "platform/core/wintypes.h"

struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 1;
  WORD bmBitsPixel = 0;
};

class TDeviceBitmap {
 public:
  virtual ~TDeviceBitmap() = default;
  virtual BITMAP GetObject() const = 0;
  // Copies lines rows, the first being row start counted from the bottom, in
  // the DIB layout of the bitmap's own bit count (rows padded to 4 bytes,
  // bottom row first) into bits; returns the number of rows copied.
  virtual int GetDIBits(UINT start, UINT lines, BYTE* bits) const = 0;
};
