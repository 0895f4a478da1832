// Drawing a DIB over a background with a key colour left out.
#pragma once

#include <memory>

#include "platform/core/dib.h"
#include "platform/gdi/memory_dc.h"

struct TDrawSize {
  int Width;
  int Height;
};

// Composes into work (made at workSize on first use and kept by the
// caller): first the background over workSize, copied from dc at
// backgroundOrigin, or with keepBackground from background (made and
// filled from dc on first use); then the whole DIB stretched to imageSize
// at imagePosition, where with transparent set its pixels of the key
// colour leave the background visible. 16- and 32-bit DIBs are compared in
// 24 bits. The DIB is left as it was; without a DIB nothing happens.
void DrawTransparent(const TDC& dc, TDrawSize workSize, TDrawSize imageSize,
                     POINT backgroundOrigin, POINT imagePosition, COLORREF key,
                     bool keepBackground, bool transparent, std::unique_ptr<TBitmap>& work,
                     std::unique_ptr<TBitmap>& background, const TDib* dib);
