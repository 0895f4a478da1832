/*
 * Tests FitSize, which scales a width and height into a box while keeping their ratio, and
 * InitFontData, which resets a font record to the font dialog's starting values.
 */
#include "util/fit_size.h"

#include <gtest/gtest.h>

#include "util/font_data.h"

TEST(FitSize, KeepsProportionsInsideTheBox) {
  struct Case {
    LONG w, h, bw, bh;
    bool ok;
    LONG fw, fh;
  } cases[] = {
      {400, 200, 100, 100, true, 100, 50},    // wide: the width decides
      {400, 200, 100, 20, true, 40, 20},      // wide, but the height sticks out
      {200, 400, 100, 100, true, 50, 100},    // high: the height decides
      {200, 400, 10, 100, true, 10, 20},      // high, but the width sticks out
      {3, 2, 100, 100, true, 100, 67},        // 66.67 rounds up
      {100, 100, 30, 50, true, 30, 30},       // square: as high first, then narrowed
      {0, 100, 30, 50, false, 0, 0},
      {100, 100, 30, 0, false, 0, 0},
  };
  // The output is checked even when FitSize fails: a zero width, height or box side gives false
  // with a 0x0 result.
  for (const Case& c : cases) {
    TFitted out;
    EXPECT_EQ(FitSize(c.w, c.h, c.bw, c.bh, out), c.ok) << c.w << "x" << c.h;
    EXPECT_EQ(out.Width, c.fw) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
    EXPECT_EQ(out.Height, c.fh) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
  }
}

TEST(InitFontData, FillsTheDialogsStartingValues) {
  TFontRecord record;
  record.Error = 5;
  record.DC = 9;
  record.Italic = 1;
  record.Color = 0xFF;
  // Fields such as DC, Italic and Color are cleared, while Error keeps its earlier value; size 12
  // gives Height 12 and PointSize 120, ten times the size.
  InitFontData(record, 12, true, nullptr);
  EXPECT_EQ(record.Flags, 327939u);
  EXPECT_EQ(record.Error, 5u);
  EXPECT_EQ(record.DC, 0u);
  EXPECT_EQ(record.Italic, 0);
  EXPECT_EQ(record.Color, 0u);
  EXPECT_EQ(record.FontType, 24576);
  EXPECT_EQ(record.Height, 12);
  EXPECT_EQ(record.OutPrecision, 7);
  // A null face name gives Arial.
  EXPECT_STREQ(record.FaceName, "Arial");
  EXPECT_EQ(record.PointSize, 120);
  // With false, Flags and OutPrecision take other values, and a long face name is cut to 31 bytes
  // plus its terminator.
  InitFontData(record, 9, false, "A face name longer than thirty-one bytes");
  EXPECT_EQ(record.Flags, 65795u);
  EXPECT_EQ(record.OutPrecision, 0);
  EXPECT_STREQ(record.FaceName, "A face name longer than thirty-");
}
