/*
 * Tests TraceOutline, EnclosedArea, LargestObjectStart and TraceContourFrom on masks drawn as
 * text. Outlines are corner points on the pixel grid, walked clockwise from the top-left corner of
 * the first object pixel. For example, a lone pixel at (1,1) gives corners (1,1), (2,1), (2,2),
 * (1,2) and area 1. LargestObjectStart must choose by enclosed area and keep the mask's split into
 * object and background.
 */
#include "contour/outline.h"

#include <gtest/gtest.h>

#include "contour/tracer.h"
#include "tests/contour/text_mask.h"

namespace {
struct OutlineCase {
  const char* name;
  std::vector<std::string> rows;
  std::vector<POINT> corners;
  std::int64_t area;
};

class OutlineCases : public ::testing::TestWithParam<OutlineCase> {};

// The first object pixel in scan order, where the outline starts.
POINT FirstObjectPixel(const Mask& m) {
  // Scans left to right and top to bottom; index i splits as x = i % width, y = i / width, so
  // width 3 and i = 4 give (1,1).
  for (int i = 0; i < m.width * m.height; ++i)
    if (m.bytes[std::size_t(i)]) return {i % m.width, i / m.width};
  // Returned when the mask has no object pixel.
  return {-1, -1};
}

TEST_P(OutlineCases, FollowsThePixelEdgesClockwise) {
  const OutlineCase& c = GetParam();
  const Mask m(c.rows);
  // Height is passed before width.
  const std::vector<POINT> corners = TraceOutline(m.height, m.width, m.bytes.data(),
                                                  FirstObjectPixel(m));
  EXPECT_EQ(corners, c.corners);
  EXPECT_EQ(EnclosedArea(corners), c.area);
}

// Each case lists its corners in walking order and the area EnclosedArea must give. The ring's
// area 9 includes its hole, and the diagonal joint passes corner (1,1) twice.
INSTANTIATE_TEST_SUITE_P(
    Outlines, OutlineCases,
    ::testing::Values(
        OutlineCase{"single_pixel", {"...", ".#.", "..."}, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}, 1},
        OutlineCase{"block_at_the_border", {"##.", "##."}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 4},
        OutlineCase{"spur_one_pixel_wide", {"#..", "###", "#.."},
                    {{0, 0}, {1, 0}, {1, 1}, {3, 1}, {3, 2}, {1, 2}, {1, 3}, {0, 3}}, 5},
        OutlineCase{"diagonal_joint", {"#.", ".#"},
                    {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}, 2},
        OutlineCase{"ring_encloses_its_hole", {"###", "#.#", "###"},
                    {{0, 0}, {3, 0}, {3, 3}, {0, 3}}, 9},
        OutlineCase{"step_down_to_the_left", {".##", "##."},
                    {{1, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}, {0, 2}, {0, 1}, {1, 1}}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LargestObject, PicksTheObjectEnclosingMostPixels) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::optional<POINT> start;
  } cases[] = {
      {"none", {"...", "..."}, std::nullopt},
      {"speck_before_the_block", {"#....", "..##.", "..##."}, POINT{2, 1}},
      // A 1-pixel ring round a hole of 9 pixels beats a solid block of 8 pixels.
      {"ring_beats_denser_block", {"#####.##", "#...#.##", "#...#.##", "#...#.##", "#####..."},
       POINT{0, 0}},
      {"equal_areas_keep_scan_order", {"##.##", "##.##"}, POINT{0, 0}},
      {"object_in_a_hole_is_its_own", {"#####", "#...#", "#.#.#", "#...#", "#####"}, POINT{0, 0}},
  };
  for (const Case& c : cases) {
    Mask m(c.rows);
    // The start is the top-left pixel of the winning object, or nullopt when there is no object.
    EXPECT_EQ(LargestObjectStart(m.height, m.width, m.bytes.data()), c.start) << c.name;
    // The marks leave every object pixel an object pixel.
    const Mask before(c.rows);
    for (std::size_t i = 0; i < m.bytes.size(); ++i)
      EXPECT_EQ(m.bytes[i] != 0, before.bytes[i] != 0) << c.name << " " << i;
  }
}

TEST(LargestObject, ItsStartTracesAsTheFirstObjectWould) {
  Mask m({"#......", "...###.", "...###.", "......."});
  const std::optional<POINT> start = LargestObjectStart(m.height, m.width, m.bytes.data());
  ASSERT_TRUE(start);
  // Room for one point per mask pixel, the bound the trace keeps to.
  std::vector<POINT> points(std::size_t(m.width) * m.height);
  const int n = TraceContourFrom(m.height, m.width, m.bytes.data(), *start, points.data());
  points.resize(std::size_t(n));
  // The speck at (0,0) is skipped. The trace starts at the top-left of the 3 x 2 block and runs
  // clockwise through its six pixels.
  EXPECT_EQ(points, (std::vector<POINT>{{3, 1}, {4, 1}, {5, 1}, {5, 2}, {4, 2}, {3, 2}}));
}
}  // namespace
