// Colour depth of packed DIBs: reducing true colour to a trained palette,
// and duplicating a global memory block.
#pragma once

#include "platform/core/global_memory.h"
#include "platform/core/wintypes.h"

// Sampling factor of the quantizer when its user names none: one pixel in
// ten is learnt from, which keeps the palette's quality at a tenth of the
// work.
constexpr int kDefaultSampleFactor = 10;

// A new 8-bit packed DIB (256-entry colour table, entries from colours on
// black) whose pixels are the nearest entries of a palette of colours
// entries trained with NeuQuant on the uncompressed 24-bit source, no
// dithering. colours 1 to 256; targetBits at most 8 (the result has 8 bits
// whatever it says); sampleFactor at least 1: one pixel in that many is
// learnt from. Null for a null handle, a source that is not uncompressed
// 24-bit or is shorter than its header says, arguments out of range, or no
// memory.
HGLOBAL ReduceToPalette(HGLOBAL dib, int colours, int targetBits, int sampleFactor);

// A new unlocked block of the same size and bytes, or null for a null
// handle or when the memory cannot be had.
HGLOBAL CopyGlobalBlock(HGLOBAL block);
