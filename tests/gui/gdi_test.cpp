// Drawing side of the platform layer: the DIB as the windows show it, and
// polygon regions.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/support/qt_support.h"

namespace {
// A packed DIB block: header, masks (bit fields), colour table, rows.
HGLOBAL MakeDib(int width, int height, int bits, DWORD compression, const std::vector<DWORD>& masks,
                const std::vector<RGBQUAD>& colours, const std::vector<BYTE>& rows) {
  // Only the fields set here are filled in; biSizeImage and the resolutions stay 0 from the
  // value-initialisation, and biClrUsed is the number of table entries actually passed, so an
  // empty table gives 0.
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = WORD(bits);
  h.biCompression = compression;
  h.biClrUsed = DWORD(colours.size());
  // The block is the 40-byte header, then 4 bytes per mask and per RGBQUAD, then the raw row
  // bytes; the "bits1" case needs 40 + 0 + 2 * 4 + 4 = 52 bytes.
  std::size_t size = sizeof h + masks.size() * 4 + colours.size() * 4 + rows.size();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  // put copies only when there is something to copy, so an empty vector's data() pointer is never
  // handed to memcpy, and it advances p even for zero bytes so the sections follow one another.
  auto put = [&p](const void* data, std::size_t size) {
    if (size) std::memcpy(p, data, size);
    p += size;
  };
  put(&h, sizeof h);
  put(masks.data(), masks.size() * 4);
  put(colours.data(), colours.size() * 4);
  put(rows.data(), rows.size());
  GlobalUnlock(block);
  return block;
}

// RGBQUAD holds blue, green, red, reserved in that order, which is why kRed has its 255 in the
// third place and kBlue in the first.
constexpr RGBQUAD kBlack{0, 0, 0, 0}, kRed{0, 0, 255, 0}, kGreen{0, 255, 0, 0},
    kBlue{255, 0, 0, 0};

// One two-pixel test image: its bit depth, compression, optional masks and colour table, the
// single padded row, and the colours the conversion must give for the left and right pixels.
struct PixelCase {
  const char* name;
  int bits;
  DWORD compression;
  std::vector<DWORD> masks;
  std::vector<RGBQUAD> colours;
  std::vector<BYTE> row;  // one row of two pixels, padded to 4 bytes
  QRgb left, right;
};
// gtest calls this to print a parameter, so a failing case is reported by its name instead of its
// raw bytes.
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class DibToQImageTest : public testing::TestWithParam<PixelCase> {};

// Each layout is built as a 2 x 1 packed DIB, converted, and its two pixels checked against the
// expected QRgb values.
TEST_P(DibToQImageTest, ShowsEachLayoutsColours) {
  const PixelCase& c = GetParam();
  TDib dib(MakeDib(2, 1, c.bits, c.compression, c.masks, c.colours, c.row), AutoDelete);
  QImage image = DibToQImage(dib);
  ASSERT_EQ(image.size(), QSize(2, 1));
  EXPECT_EQ(image.pixel(0, 0), c.left);
  EXPECT_EQ(image.pixel(1, 0), c.right);
}

// Worked values: for "bits1", 0x40 is 01000000, so the first pixel is index 0 (black) and the
// second is index 1 (red). For "bits16", the bytes 00 7C read little-endian as 0x7C00, full red in
// 5-5-5, and five bits of 31 scaled by shifting left 3 give 248. For "bits16masks565", 0x07E0 is
// green 63 shifted left 2, which is 252. For "bits24", the stored order is blue, green, red, so
// 10, 20, 30 shows as qRgb(30, 20, 10).
INSTANTIATE_TEST_SUITE_P(
    Layouts, DibToQImageTest,
    testing::Values(
        PixelCase{"bits1", 1, BI_RGB, {}, {kBlack, kRed}, {0x40, 0, 0, 0}, qRgb(0, 0, 0), qRgb(255, 0, 0)},
        // Index 15 lies beyond the 4-entry table: black.
        PixelCase{"bits4", 4, BI_RGB, {}, {kBlack, kRed, kGreen, kBlue}, {0x3F, 0, 0, 0},
                  qRgb(0, 0, 255), qRgb(0, 0, 0)},
        PixelCase{"bits8", 8, BI_RGB, {}, {kBlack, kGreen}, {1, 200, 0, 0}, qRgb(0, 255, 0), qRgb(0, 0, 0)},
        PixelCase{"bits16", 16, BI_RGB, {}, {}, {0x00, 0x7C, 0xE0, 0x03}, qRgb(248, 0, 0), qRgb(0, 248, 0)},
        PixelCase{"bits16masks565", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {}, {0xE0, 0x07, 0x1F, 0x00},
                  qRgb(0, 252, 0), qRgb(0, 0, 248)},
        PixelCase{"bits24", 24, BI_RGB, {}, {}, {10, 20, 30, 40, 50, 60, 0, 0}, qRgb(30, 20, 10), qRgb(60, 50, 40)},
        PixelCase{"bits32", 32, BI_RGB, {}, {}, {1, 2, 3, 0, 4, 5, 6, 0}, qRgb(3, 2, 1), qRgb(6, 5, 4)},
        // Red in the low byte: the masks, not the byte order, decide.
        PixelCase{"bits32masks", 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}, {}, {1, 2, 3, 0, 4, 5, 6, 0},
                  qRgb(1, 2, 3), qRgb(4, 5, 6)}),
    [](const auto& info) { return std::string(info.param.name); });

// The header claims two 24-bit rows but the block holds only one 4-byte row.
TEST(DibToQImage, RowsMissingFromTheBlockStayBlack) {
  // Two rows claimed, one stored: the stored one is the bottom row.
  TDib dib(MakeDib(1, 2, 24, BI_RGB, {}, {}, {255, 255, 255, 0}), AutoDelete);
  QImage image = DibToQImage(dib);
  ASSERT_EQ(image.size(), QSize(1, 2));
  // DIB rows run bottom-up, so the one stored row is y = 1 and the absent top row comes out black
  // rather than being read from past the block.
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(0, 1), qRgb(255, 255, 255));
}

// Geometry for a partial-conversion check: depth, full size, and how many rows the block really
// stores.
struct PartCase {
  const char* name;
  int bits;
  int width, height;
  int storedRows;  // rows the block holds, bottom first; fewer than height leaves the top black
};
// Prints the case name in gtest failure messages.
void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

class DibPartTest : public testing::TestWithParam<PartCase> {};

// Converting a part of the picture gives exactly the whole conversion's
// pixels there, at any bit offset within a byte and for rows the block lacks.
TEST_P(DibPartTest, EqualsTheWholePictureCropped) {
  const PartCase& c = GetParam();
  // Rows are padded to whole 32-bit words; for the "bits1" case, 21 one-bit pixels take (21 + 31)
  // / 32 = 1 word, so the stride is 4 bytes.
  const int stride = (c.width * c.bits + 31) / 32 * 4;
  std::vector<BYTE> rows(std::size_t(stride) * c.storedRows);
  // i * 37 + i / 5 varies each byte and changes between neighbouring rows, so a part taken from
  // the wrong row or bit offset shows up as a different image.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = BYTE(i * 37 + i / 5);
  std::vector<RGBQUAD> colours;
  // A full colour table of 1 << bits entries is made only for palette depths; 4 bits gives 16
  // entries, and 16, 24 or 32 bits give none.
  for (int i = 0; c.bits <= 8 && i < (1 << c.bits); ++i)
    colours.push_back(RGBQUAD{BYTE(i * 3), BYTE(255 - i), BYTE(i * 7), 0});
  TDib dib(MakeDib(c.width, c.height, c.bits, BI_RGB, {}, colours, rows), AutoDelete);
  const QImage whole = DibToQImage(dib);
  ASSERT_EQ(whole.size(), QSize(c.width, c.height));
  // The parts cover the whole picture, an inset with a one-pixel border, an interior block that
  // starts at bit 3 of a byte at 1 bit per pixel, a strip running past the right edge, one
  // starting at negative coordinates, and a single pixel in the bottom row.
  const QRect parts[] = {{0, 0, c.width, c.height}, {1, 1, c.width - 2, c.height - 2},
                         {3, 2, 5, 3},              {c.width - 3, 0, 9, 2},
                         {-4, -4, 6, 7},            {c.width / 2, c.height - 1, 1, 1}};
  for (const QRect& part : parts) {
    // The expected result is the part clipped to the picture; {-4, -4, 6, 7} keeps columns 0 and 1
    // and rows 0 to 2, so the image is 2 x 3.
    const QRect inside = part & whole.rect();
    const QImage image = DibToQImage(dib, part);
    ASSERT_EQ(image.size(), inside.size()) << part.x() << "," << part.y();
    EXPECT_EQ(image, whole.copy(inside)) << part.x() << "," << part.y();
  }
  // A part lying wholly to the right of the picture has nothing inside it and yields a null image.
  EXPECT_TRUE(DibToQImage(dib, QRect(c.width, 0, 4, 4)).isNull());
}

// "bits24MissingRows" stores 5 of 8 rows, so parts reaching the top three rows must show the same
// black there as the whole conversion.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DibPartTest,
    testing::Values(PartCase{"bits1", 1, 21, 6, 6}, PartCase{"bits4", 4, 13, 7, 7},
                    PartCase{"bits8", 8, 11, 5, 5}, PartCase{"bits24", 24, 9, 6, 6},
                    PartCase{"bits16", 16, 7, 5, 5}, PartCase{"bits32", 32, 9, 4, 4},
                    PartCase{"bits24MissingRows", 24, 10, 8, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Run-length data, bit fields with no masks stored after the header, and a 10-byte zero-filled
// block too small for any header are each refused with a null image.
TEST(DibToQImage, RefusesWhatItCannotShow) {
  TDib rle(MakeDib(2, 1, 8, BI_RLE8, {}, {kBlack}, {0, 0, 0, 0}), AutoDelete);
  TDib noMasks(MakeDib(2, 1, 16, BI_BITFIELDS, {}, {}, {}), AutoDelete);
  TDib noHeader(GlobalAlloc(GHND, 10), AutoDelete);
  EXPECT_TRUE(DibToQImage(rle).isNull());
  EXPECT_TRUE(DibToQImage(noMasks).isNull());
  EXPECT_TRUE(DibToQImage(noHeader).isNull());
}

// Zero or one point cannot make a polygon; the constructor must throw TXGdi, and its message is
// checked exactly.
TEST(TRegion, TooFewPointsRaiseTheGdiError) {
  POINT one{3, 4};
  for (int count : {0, 1}) {
    try {
      TRegion region(&one, count, WINDING);
      // Reached only if construction did not throw for this count.
      ADD_FAILURE() << count << " points made a region";
    } catch (const TXGdi& error) {
      EXPECT_STREQ(error.what(), "GDI failure");
    }
  }
}

// The corners run from 10 to 19 and from 5 to 14, yet the region is 9 x 9, so columns 10 to 18 and
// rows 5 to 13 are inside and the right and bottom edges are left out.
TEST(TRegion, CoversThePolygonWithoutItsRightAndBottomEdges) {
  const POINT square[] = {{10, 5}, {19, 5}, {19, 14}, {10, 14}};
  TRegion region(square, 4, WINDING);
  EXPECT_EQ(region.GetRegion(), QRegion(10, 5, 9, 9));
}

// (50, 50) lies inside the star's inner pentagon, which the outline encloses twice.
TEST(TRegion, FillModeDecidesTheMiddleOfAStar) {
  // A five-pointed star drawn in one stroke: its middle is wound twice.
  const POINT star[] = {{50, 0}, {79, 90}, {2, 34}, {97, 34}, {20, 90}};
  // Under WINDING a non-zero winding count is enough, so the doubly wound middle is inside.
  EXPECT_TRUE(TRegion(star, 5, WINDING).GetRegion().contains(QPoint(50, 50)));
  // Under ALTERNATE an even crossing count means outside, so the middle is a hole.
  EXPECT_FALSE(TRegion(star, 5, ALTERNATE).GetRegion().contains(QPoint(50, 50)));
}
}  // namespace
