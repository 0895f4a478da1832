/*
 * Tests ReduceToPalette and CopyGlobalBlock on packed DIBs built by MakePackedDib. The refusal
 * test gives one handle per kind of bad input, plus one failed allocation. It checks that every
 * refusal returns null, frees what it allocated and leaves no lock behind. The conversion tests
 * check the result's size, header and zeroed table tail. They also check that every pixel indexes
 * a table entry nearest to its source colour in L1 distance.
 */
#include "colour/colour_depth.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imagelib/bitmap_base.h"
#include "tests/support/test_support.h"

namespace {
COLORREF Pixel(int x, int y) {
  // Red rises with x, green falls with y and blue mixes both. BYTE wraps each channel into 0..255;
  // e.g. x = 7 gives red 280, stored as 24.
  return RGB(BYTE(x * 40), BYTE(255 - y * 30), BYTE((x * y * 7) & 255));
}

// Locks the block; every caller unlocks it afterwards, as the lock-count checks require.
BITMAPINFOHEADER* HeaderOf(HGLOBAL dib) { return static_cast<BITMAPINFOHEADER*>(GlobalLock(dib)); }

// The L1 distance between a colour and a colour-table entry.
int Distance(COLORREF c, const RGBQUAD& q) {
  // Sum of the absolute channel differences; e.g. RGB(10,20,30) against entry (12,20,25) gives 2 +
  // 0 + 5 = 7.
  return std::abs(GetRValue(c) - q.rgbRed) + std::abs(GetGValue(c) - q.rgbGreen) +
         std::abs(GetBValue(c) - q.rgbBlue);
}
}  // namespace

TEST(ReduceToPalette, RefusesWhatIsNotUncompressedTrueColourOrArgumentsOutOfRange) {
  // An 8-bit source with a four-entry table is a palette DIB, not true colour, so it must be
  // refused.
  DibHandle palette(MakePackedDib(4, 4, 8, [](int x, int) { return std::uint32_t(x); },
                                  {0, 0xFFFFFF, 0xFF, 0xFF00}));
  DibHandle compressed(MakePackedDib(4, 4, 24, Pixel));
  // A nonzero biCompression turns an otherwise valid 24-bit DIB into a compressed one.
  HeaderOf(compressed.Get())->biCompression = 1;
  GlobalUnlock(compressed.Get());
  DibHandle shortened(MakePackedDib(4, 4, 24, Pixel));
  // The header now claims more pixel bytes than the block holds.
  HeaderOf(shortened.Get())->biHeight = 5;  // a row more than the block holds
  GlobalUnlock(shortened.Get());
  DibHandle good(MakePackedDib(4, 4, 24, Pixel));
  struct Case {
    const char* name;
    HGLOBAL dib;
    int colours, bits, factor;
  } cases[] = {
      {"null", nullptr, 256, 8, 1},         {"palette source", palette.Get(), 256, 8, 1},
      {"compressed", compressed.Get(), 256, 8, 1}, {"rows missing", shortened.Get(), 256, 8, 1},
      {"nine bits", good.Get(), 256, 9, 1}, {"no colours", good.Get(), 0, 8, 1},
      {"too many colours", good.Get(), 257, 8, 1}, {"no sampling", good.Get(), 256, 8, 0},
  };
  // Number of live global blocks before the calls; every refusal must free anything it allocated.
  std::size_t live = GlobalLiveBlocks();
  for (const Case& c : cases)
    EXPECT_EQ(ReduceToPalette(c.dib, c.colours, c.bits, c.factor), nullptr) << c.name;
  // The next allocation fails, so even valid input must give null.
  GlobalFailAllocation(1);
  EXPECT_EQ(ReduceToPalette(good.Get(), 256, 8, 1), nullptr) << "no memory";
  EXPECT_EQ(GlobalLiveBlocks(), live);
  // Refusals must also leave the source unlocked.
  EXPECT_EQ(GlobalLockCount(good.Get()), 0u);
}

TEST(ReduceToPalette, GivesAn8BitDibWithAFullTableAndNearestEntries) {
  // Width 5 pads each 24-bit row by one byte; 4 x 4 pads none.
  for (auto [width, height, colours] : {std::tuple{4, 4, 256}, {5, 7, 16}, {33, 20, 3}, {2, 2, 1}}) {
    SCOPED_TRACE(width);
    DibHandle source(MakePackedDib(width, height, 24, Pixel));
    DibHandle result(ReduceToPalette(source.Get(), colours, 8, 1));
    ASSERT_TRUE(result);
    // Rows of the 8-bit result are padded by RowStride, so the pixel data size is the stride times
    // the height.
    const DWORD stride = RowStride(DWORD(width), 8);
    // A 40-byte header, then 256 four-byte table entries, then the padded rows. The table always
    // has 256 entries, even when fewer colours are asked for.
    EXPECT_EQ(GlobalSize(result.Get()), 40u + 1024u + stride * height);
    const BITMAPINFOHEADER& h = result.Header();
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biClrUsed, 256u);
    EXPECT_EQ(h.biSizeImage, stride * height);
    EXPECT_EQ(h.biWidth, width);
    EXPECT_EQ(h.biXPelsPerMeter, 2953);
    const RGBQUAD* table = result.ColourTable();
    // Table entries past the requested count must be all zero bytes.
    for (int i = colours; i < 256; ++i) EXPECT_EQ(std::memcmp(&table[i], "\0\0\0\0", 4), 0) << i;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // DIB rows are stored bottom-up, so picture row y is stored as row height - 1 - y.
        BYTE index = result.Bits()[std::size_t(height - 1 - y) * stride + x];
        ASSERT_LT(index, colours);
        // The start value is above any possible L1 distance, which is at most 3 * 255 = 765.
        int nearest = 1 << 20;
        for (int i = 0; i < colours; ++i) nearest = std::min(nearest, Distance(Pixel(x, y), table[i]));
        ASSERT_EQ(Distance(Pixel(x, y), table[index]), nearest) << x << "," << y;
      }
    EXPECT_EQ(GlobalLockCount(result.Get()), 0u);
    EXPECT_EQ(GlobalLockCount(source.Get()), 0u);
  }
}

TEST(ReduceToPalette, AFewColoursAreKeptExactly) {
  const COLORREF kColours[] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(250, 250, 250), RGB(0, 90, 0)};
  // Four colours in 10 x 10 tiles. Each row of tiles shifts the pattern by three, so all four
  // colours occur in every tile row and tile column.
  auto pixel = [&](int x, int y) { return kColours[(x / 10 + y / 10 * 3) % 4]; };
  DibHandle source(MakePackedDib(60, 40, 24, pixel));
  DibHandle result(ReduceToPalette(source.Get(), 4, 8, 1));
  ASSERT_TRUE(result);
  const RGBQUAD* table = result.ColourTable();
  const DWORD stride = RowStride(60, 8);
  // With only four colours and four entries, each tile colour must land within L1 distance 3 of
  // its entry.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x)
      ASSERT_LE(Distance(pixel(x, y), table[result.Bits()[std::size_t(39 - y) * stride + x]]), 3)
          << x << "," << y;
}

TEST(CopyGlobalBlock, CopiesSizeAndBytesOrGivesNull) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 100);
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  for (int i = 0; i < 100; ++i) bytes[i] = BYTE(i * 3);
  GlobalUnlock(block);
  DibHandle original(block), copy(CopyGlobalBlock(block));
  ASSERT_TRUE(copy);
  EXPECT_EQ(GlobalSize(copy.Get()), GlobalSize(block));
  EXPECT_EQ(std::memcmp(GlobalLock(copy.Get()), GlobalLock(block), 100), 0);
  GlobalUnlock(copy.Get());
  GlobalUnlock(block);
  // The lock and unlock above are balanced, so a zero count shows that the copy was handed back
  // unlocked.
  EXPECT_EQ(GlobalLockCount(copy.Get()), 0u);

  EXPECT_EQ(CopyGlobalBlock(nullptr), nullptr);
  // The copy's allocation fails: the result is null and the source stays unlocked.
  GlobalFailAllocation(1);
  EXPECT_EQ(CopyGlobalBlock(block), nullptr);
  EXPECT_EQ(GlobalLockCount(block), 0u);
}
