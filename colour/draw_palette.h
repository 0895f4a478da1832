// Palettes for drawing.
#pragma once

#include <memory>

#include "platform/core/dib.h"

// A palette object holding the screen's halftone palette; the caller owns it.
std::unique_ptr<TPalette> MakeHalftonePalette();
