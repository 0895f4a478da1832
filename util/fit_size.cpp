#include "util/fit_size.h"

bool FitSize(LONG width, LONG height, LONG boxWidth, LONG boxHeight, TFitted& out) {
  if (width == 0 || height == 0 || boxWidth == 0 || boxHeight == 0) return false;
  const double w = width, h = height;
  double fw, fh;
  // Scale the longer side to the box first, then shrink should the other
  // side still stick out.
  if (width > height) {
    fw = boxWidth;
    fh = h * boxWidth / w;
    if (fh > boxHeight) {
      fh = boxHeight;
      fw = w * boxHeight / h;
    }
  } else {
    fh = boxHeight;
    fw = w * boxHeight / h;
    if (fw > boxWidth) {
      fw = boxWidth;
      fh = h * boxWidth / w;
    }
  }
  out.Width = LONG(fw + 0.5);
  out.Height = LONG(fh + 0.5);
  return true;
}
