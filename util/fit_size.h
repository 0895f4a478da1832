// Fitting a picture into a box without changing its proportions.
#pragma once

#include "platform/core/wintypes.h"

struct TFitted {
  LONG Width = 0;
  LONG Height = 0;
};

// The largest size with the proportions width : height that fits the box,
// each side rounded to the nearest pixel. False when any input is 0.
bool FitSize(LONG width, LONG height, LONG boxWidth, LONG boxHeight, TFitted& out);
