#include "contour/outline.h"

#include <cstddef>

namespace {
// Clockwise on the screen (y grows downwards): right, down, left, up.
constexpr POINT kDirections[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

class TMaskView {
 public:
  TMaskView(int height, int width, const BYTE* mask) : Height(height), Width(width), Mask(mask) {}
  // Positions outside the mask are background.
  bool IsObject(LONG x, LONG y) const {
    return x >= 0 && y >= 0 && x < Width && y < Height &&
           Mask[std::size_t(y) * std::size_t(Width) + std::size_t(x)] != 0;
  }

 private:
  int Height, Width;
  const BYTE* Mask;
};

// The walk keeps the object on its right. Arriving at a corner, it looks at
// the two pixels ahead: the left one being object joins it to the pixel
// walked along (they touch at this corner), so the outline turns left round
// it; else the right one being object continues the edge; else the outline
// turns right round the pixel walked along.
int NextDirection(const TMaskView& mask, POINT corner, int direction) {
  const POINT d = kDirections[direction];
  const POINT left{d.y, -d.x};
  // The pixel whose centre lies half a step ahead and half a step aside.
  const auto aheadIsObject = [&](POINT side) {
    return mask.IsObject(corner.x + (d.x + side.x - 1) / 2, corner.y + (d.y + side.y - 1) / 2);
  };
  if (aheadIsObject(left)) return (direction + 3) % 4;
  if (aheadIsObject(POINT{-left.x, -left.y})) return direction;
  return (direction + 1) % 4;
}
}  // namespace

std::vector<POINT> TraceOutline(int height, int width, const BYTE* mask, POINT start) {
  const TMaskView view(height, width, mask);
  std::vector<POINT> corners = {start};
  // Nothing of the object lies above start or left of it in its row, so
  // its top edge, walked to the right, is on the outer outline, and the
  // outline passes start's top-left corner only once.
  POINT corner = start;
  int direction = 0;
  for (;;) {
    corner.x += kDirections[direction].x;
    corner.y += kDirections[direction].y;
    if (corner == start) return corners;
    const int next = NextDirection(view, corner, direction);
    if (next != direction) corners.push_back(corner);
    direction = next;
  }
}

std::int64_t EnclosedArea(const std::vector<POINT>& outline) {
  std::int64_t twice = 0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const POINT& a = outline[i];
    const POINT& b = outline[(i + 1) % outline.size()];
    twice += std::int64_t(a.x) * b.y - std::int64_t(b.x) * a.y;
  }
  return twice / 2;
}

namespace {
// Marks every pixel of the object at index first with 2, through an
// explicit stack (an object may be larger than any call stack).
void MarkObject(int height, int width, BYTE* mask, std::uint32_t first,
                std::vector<std::uint32_t>& stack) {
  mask[first] = 2;
  stack.assign(1, first);
  while (!stack.empty()) {
    const std::uint32_t at = stack.back();
    stack.pop_back();
    const LONG x = LONG(at % std::uint32_t(width)), y = LONG(at / std::uint32_t(width));
    for (LONG ny = y - 1; ny <= y + 1; ++ny)
      for (LONG nx = x - 1; nx <= x + 1; ++nx) {
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
        const std::uint32_t near = std::uint32_t(ny) * std::uint32_t(width) + std::uint32_t(nx);
        if (mask[near] != 1) continue;
        mask[near] = 2;
        stack.push_back(near);
      }
  }
}
}  // namespace

std::optional<POINT> LargestObjectStart(int height, int width, BYTE* mask) {
  if (height <= 0 || width <= 0 || std::int64_t(height) * width > INT32_MAX) return std::nullopt;
  const std::uint32_t count = std::uint32_t(height) * std::uint32_t(width);
  std::optional<POINT> best;
  std::int64_t bestArea = -1;
  std::vector<std::uint32_t> stack;
  for (std::uint32_t at = 0; at < count; ++at) {
    if (mask[at] != 1) continue;
    const POINT start{LONG(at % std::uint32_t(width)), LONG(at / std::uint32_t(width))};
    MarkObject(height, width, mask, at, stack);
    const std::int64_t area = EnclosedArea(TraceOutline(height, width, mask, start));
    if (area > bestArea) {
      bestArea = area;
      best = start;
    }
  }
  return best;
}
