#include "contour/tracer.h"

#include <cstdint>
#include <cstring>

namespace {
std::uint64_t Pixels(LONG width, LONG height) {
  return width > 0 && height > 0 ? std::uint64_t(width) * std::uint64_t(height) : 0;
}

// Bytes of n points; more than any memory when that does not fit a size.
std::size_t PointBytes(std::uint64_t n) {
  return n <= SIZE_MAX / sizeof(POINT) ? std::size_t(n) * sizeof(POINT) : SIZE_MAX;
}
}  // namespace

TTraceBuffers::TTraceBuffers(LONG width, LONG height)
    : MaskBlock(std::size_t(Pixels(width, height))),
      PolygonBlock(PointBytes(Pixels(width, height))) {}

POINT NextNeighbour(POINT p, POINT c) {
  if (p.y < c.y) {
    if (p.x < c.x) return {c.x, c.y - 1};      // up-left -> up
    if (p.x == c.x) return {c.x + 1, c.y - 1};  // up -> up-right
    return {c.x + 1, c.y};                      // up-right -> right
  }
  if (p.y == c.y && p.x > c.x) return {c.x + 1, c.y + 1};  // right -> down-right
  if (p.y > c.y) {
    if (p.x > c.x) return {c.x, c.y + 1};       // down-right -> down
    if (p.x == c.x) return {c.x - 1, c.y + 1};  // down -> down-left
    return {c.x - 1, c.y};                      // down-left -> left
  }
  return {c.x - 1, c.y - 1};  // left, or p == c -> up-left
}

bool FindNextContourPoint(int height, int width, const BYTE* mask, POINT previous,
                          POINT current, POINT& next) {
  for (int tries = 0; tries < 9; ++tries) {
    POINT q = NextNeighbour(previous, current);
    if (q.x >= 0 && q.x < width && q.y >= 0 && q.y < height &&
        mask[std::size_t(q.y) * std::size_t(width) + std::size_t(q.x)] != 0) {
      next = q;
      return true;
    }
    previous = q;
  }
  return false;
}

namespace {
// Index of the first non-zero byte, or count when there is none. memchr
// cannot look for "not zero", so skip zero words first.
std::size_t FirstObjectPixel(const BYTE* mask, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, mask + i, 8);
    if (word) break;
  }
  while (i < count && mask[i] == 0) ++i;
  return i;
}

// width * height, the most points a trace may write; 0 for sizes without
// a mask or whose product does not fit a 32-bit signed integer.
int TraceBound(int height, int width) {
  if (height <= 0 || width <= 0) return 0;
  const std::int64_t bound = std::int64_t(height) * width;
  return bound > INT32_MAX ? 0 : int(bound);
}
}  // namespace

int TraceContour(int height, int width, const BYTE* mask, POINT* points) {
  const std::size_t bound = std::size_t(TraceBound(height, width));
  const std::size_t first = FirstObjectPixel(mask, bound);
  if (first == bound) return 0;
  const POINT start{LONG(first % std::size_t(width)), LONG(first / std::size_t(width))};
  return TraceContourFrom(height, width, mask, start, points);
}

int TraceContourFrom(int height, int width, const BYTE* mask, POINT start, POINT* points) {
  const int bound = TraceBound(height, width);
  if (bound == 0) return 0;

  points[0] = start;
  // The first direction comes from the upper-right neighbour, so the sweep
  // begins with the right neighbour and the polygon runs clockwise.
  POINT previous{start.x + 1, start.y - 1};
  POINT current = start;
  for (int n = 1; n < bound; ++n) {
    POINT next;
    if (!FindNextContourPoint(height, width, mask, previous, current, next)) return 0;
    if (next == start) return n;
    points[n] = next;
    previous = current;
    current = next;
  }
  return 0;
}
