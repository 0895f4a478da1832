// Outlines along the pixel edges of a contour mask, and the choice of the
// largest of several objects.
//
// An object is a set of object pixels joined through their 8 neighbours, as
// the contour tracer walks them: pixels that touch only at a corner belong
// to one object.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/wintypes.h"

// The outer outline of the object whose topmost-leftmost pixel is start,
// along the pixel edges: the grid corners where it turns, clockwise from
// start's top-left corner, in corner coordinates (pixel x, y covers x to
// x + 1 and y to y + 1). A 10 x 10 block gives the 4 corners of a 10 x 10
// square; a one-pixel spur is walked around, 1 wide; where two pixels meet
// only at a corner the outline passes that corner twice. The mask holds
// height x width bytes as for the tracer, non-zero is object.
std::vector<POINT> TraceOutline(int height, int width, const BYTE* mask, POINT start);

// The area an outline encloses, in pixels (holes of the object included).
std::int64_t EnclosedArea(const std::vector<POINT>& outline);

// The topmost-leftmost pixel of the object whose outline encloses the most
// pixels (the first in scan order among equals), or nothing when the mask
// holds no object. Object bytes are 1, as BuildContourMask writes them.
// Each object is visited once: its pixels are marked with 2 as it is found
// (still object to the tracers), so that the scan and the outlines together
// cost about one pass over the mask.
std::optional<POINT> LargestObjectStart(int height, int width, BYTE* mask);
