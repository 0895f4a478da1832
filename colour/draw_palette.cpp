/*
 * Wraps the halftone palette entries in a new palette object that the caller owns.
 */
#include "colour/draw_palette.h"

#include "platform/gdi/memory_dc.h"

std::unique_ptr<TPalette> MakeHalftonePalette() {
  const std::vector<PALETTEENTRY> entries = CreateHalftonePalette();
  return std::make_unique<TPalette>(entries.data(), entries.size());
}
