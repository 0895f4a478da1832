/*
 * Tests for the shared bitmap reader base and its helpers: row padding, pixel addressing in a
 * packed DIB that is stored bottom-up, option-string matching, colour table sizes per depth, and
 * the buffered byte reader. FakeCodec stands in for a real format, reporting only header values so
 * that the base's Load path can be checked for the block layout it builds, the byte limit it
 * applies and the sizes it refuses. Several tests count live global blocks before and after, so
 * any failed load must leave nothing allocated.
 */
#include "imagelib/bitmap_base.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/lowio.h"
#include "tests/support/fixture_table.h"
#include "tests/support/test_support.h"

namespace {
TEST(RowStride, PadsRowsToFourBytes) {
  struct {
    DWORD width, bits, stride;
  } cases[] = {{1, 24, 4}, {33, 1, 8}, {1, 1, 4}, {4, 8, 4}, {5, 8, 8}, {3, 4, 4}, {2, 16, 4},
               {3, 16, 8}, {1, 32, 4}};
  // Each row is padded to a multiple of 4 bytes; 33 pixels at 1 bit are 33 bits, which take two
  // 32-bit words, so 8 bytes.
  for (auto c : cases) EXPECT_EQ(RowStride(c.width, c.bits), c.stride) << c.width << "x" << c.bits;
}

TEST(PixelAddress, AddressesTopDownAndRefusesOutside) {
  // 3 x 2 at 24 bits: stride 12; row y = 0 (top) is stored last.
  TDib dib(MakePackedDib(3, 2, 24, [](int x, int y) { return RGB(BYTE(x), BYTE(y), 7); }),
           AutoDelete);
  BYTE* top = PixelAddress(dib, 0, 0);
  ASSERT_NE(top, nullptr);
  // 3 pixels at 24 bits are 9 bytes padded to 12; with 2 rows stored bottom first, the top row
  // begins at byte 12.
  EXPECT_EQ(top, dib.GetBits() + 12);
  // Row y = 1 is stored first, and x = 2 lies 2 * 3 = 6 bytes into it.
  EXPECT_EQ(PixelAddress(dib, 2, 1), dib.GetBits() + 6);
  // Pixels are stored blue, green, red, so byte 2 is red, which the generator set to x.
  EXPECT_EQ(PixelAddress(dib, 2, 0)[2], 2);  // red = x
  // Coordinates one past each edge, and negative ones, give no address.
  for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, 2}, {0, -1}})
    EXPECT_EQ(PixelAddress(dib, x, y), nullptr) << x << "," << y;
}

TEST(PixelAddress, SubBytePixelsShareTheirByte) {
  // Nine 1-bit pixels, with only pixel 8 set to index 1.
  TDib dib(MakePackedDib(9, 1, 1, [](int x, int) { return x == 8 ? 1u : 0u; }, {0, 0xFFFFFF}),
           AutoDelete);
  // Pixels 0 to 7 share the first byte of the row.
  EXPECT_EQ(PixelAddress(dib, 7, 0), dib.GetBits());
  EXPECT_EQ(PixelAddress(dib, 8, 0), dib.GetBits() + 1);
  // Pixel 8 is the first pixel of the second byte, and the first pixel sits in its most
  // significant bit.
  EXPECT_EQ(*PixelAddress(dib, 8, 0), 0x80);
}

TEST(PixelAddress, NeverPointsPastABlockShorterThanItsHeaderClaims) {
  HGLOBAL block = MakePackedDib(4, 4, 8, [](int, int) { return 0u; }, {0});
  auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
  // The header now claims 1000 rows while the block still holds only 4.
  h->biHeight = 1000;
  GlobalUnlock(block);
  TDib dib(block, AutoDelete);
  // The top row would lie 999 strides into the block, past its end, so no address is given.
  EXPECT_EQ(PixelAddress(dib, 0, 0), nullptr);
  // Row 999 is the bottom row, stored first, so it still lies inside the block.
  EXPECT_NE(PixelAddress(dib, 0, 999), nullptr);
}

TEST(Options, MatchWholeTokensOrPrefixesWithoutCase) {
  // "trunc" matches "Trunc" at offset 12, just after the tab; "index" alone is not a whole token,
  // since the token is "index=3", but FindOption matches it as a prefix at offset 4.
  const char* options = "INV,index=3\tTrunc";
  EXPECT_EQ(TBitmap_Base::HasOption(options, "inv"), options);
  EXPECT_EQ(TBitmap_Base::HasOption(options, "invb"), nullptr);
  EXPECT_EQ(TBitmap_Base::HasOption(options, "trunc"), options + 12);
  EXPECT_EQ(TBitmap_Base::HasOption(options, "index"), nullptr);
  EXPECT_EQ(TBitmap_Base::FindOption(options, "index="), options + 4);
  EXPECT_EQ(TBitmap_Base::FindOption(options, "INDEX="), options + 4);
  EXPECT_EQ(TBitmap_Base::HasOption(nullptr, "inv"), nullptr);
  EXPECT_EQ(TBitmap_Base::FindOption("", "inv"), nullptr);
}

TEST(Options, OnlyTheFirst103CharactersAreSeen) {
  // 100 spaces and "inv" make 103 characters, all within the part that is looked at.
  std::string options(100, ' ');
  options += "inv";
  EXPECT_NE(TBitmap_Base::HasOption(options.c_str(), "inv"), nullptr);
  // One more leading space pushes the final "v" beyond character 103, and the token is no longer
  // found.
  options.insert(0, " ");
  EXPECT_EQ(TBitmap_Base::HasOption(options.c_str(), "inv"), nullptr);
}

TEST(ColorsForBitCount, FullTablesForPaletteDepthsOnly) {
  EXPECT_EQ(TBitmap_Base::ColorsForBitCount(1), 2);
  EXPECT_EQ(TBitmap_Base::ColorsForBitCount(4), 16);
  EXPECT_EQ(TBitmap_Base::ColorsForBitCount(8), 256);
  // Depths without a colour table, and unsupported ones such as 2, give 0.
  for (WORD b : {0, 2, 16, 24, 32}) EXPECT_EQ(TBitmap_Base::ColorsForBitCount(b), 0);
}

TEST(Ahead, ReadsAcrossBuffersAndKeepsReportingTheEnd) {
  TempDir dir;
  // Three bytes more than one buffer, so reading must refill across the buffer boundary.
  Bytes data(TBitmap_Base::AHEAD::kBufferSize + 3);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i * 7);
  WriteFileBytes(dir.File("a"), data);
  TFileHandle file(_open(dir.File("a").c_str(), _O_RDONLY));
  TBitmap_Base::AHEAD ahead;
  for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(ahead.NextByte(file.Get()), data[i]) << i;
  // End of file gives -1, and a second call gives -1 again instead of re-reading.
  EXPECT_EQ(ahead.NextByte(file.Get()), -1);
  EXPECT_EQ(ahead.NextByte(file.Get()), -1);
}

// A reader whose header is whatever the test says, for the base's checks.
class FakeCodec : public TBitmap_Base {
 public:
  // Header values the test can change before loading; the defaults describe a 4 x 4, 8-bit image
  // with 256 colours.
  DWORD W = 4, Bpp = 8;
  LONG H = 4;
  int Cols = 256;
  int ReadHeader(int, const char*) override {
    Width = W;
    Height = H;
    BitCount = Bpp;
    Colors = Cols;
    // The sizes are derived from the fields just set, the same step a real reader takes after its
    // header.
    ComputeSizes();
    return kOk;
  }
  int ReadPalette(int, RGBQUAD*) override { return kOk; }
  int ReadBits(int, BYTE* bits) override {
    // Fills exactly ImageSize bytes, so a wrongly sized block would be overrun.
    std::memset(bits, 0x5A, std::size_t(ImageSize));
    return kOk;
  }
  int WriteDIB(int, HGLOBAL) override { return kOk; }
};

// The byte bound counts the whole packed DIB and never rises above 2 GiB.
TEST(Load, HonoursTheByteLimitOnTheWholeBlock) {
  TempDir dir;
  WriteFileBytes(dir.File("f"), Bytes(4));
  // 40 header bytes, 256 * 4 = 1024 table bytes and 4 rows of 4 bytes make 1080.
  const std::uint64_t block = 40 + 1024 + 16;
  // A limit one byte below the block refuses the load with kErrMemory, while the exact size loads.
  for (const std::uint64_t limit : {block - 1, block}) {
    TImageLimitScope scope({.MaxBytes = limit});
    FakeCodec codec;
    EXPECT_EQ(codec.Load(dir.File("f").c_str()), limit == block ? kOk : kErrMemory) << limit;
  }
  // An unlimited request is clamped to kMaxDibBytes.
  TImageLimitScope scope({.MaxBytes = UINT64_MAX});
  EXPECT_EQ(TBitmap_Base::GetImageLimit().MaxBytes, kMaxDibBytes);
}

TEST(Load, FillsTheHeaderAndRefusesImpossibleSizes) {
  TempDir dir;
  WriteFileBytes(dir.File("f"), Bytes(4));
  const std::size_t blocksBefore = GlobalLiveBlocks();
  {
    FakeCodec codec;
    ASSERT_EQ(codec.Load(dir.File("f").c_str()), kOk);
    EXPECT_EQ(codec.Header->biSize, 40u);
    // biSizeImage is 4 rows of 4 bytes.
    EXPECT_EQ(codec.Header->biSizeImage, 16u);
    EXPECT_EQ(codec.Header->biClrUsed, 256u);
    // With no resolution given, the default 2953 pixels per metre is filled in.
    EXPECT_EQ(codec.Header->biXPelsPerMeter, 2953);
    // The rows follow the 40-byte header and the 1024-byte table.
    EXPECT_EQ(codec.Bits, reinterpret_cast<BYTE*>(codec.Header) + 40 + 1024);
    EXPECT_EQ(GlobalSize(codec.Handle), 40u + 1024 + 16);
  }
  struct {
    DWORD w;
    LONG h;
    DWORD bpp;
  } absurd[] = {{0xFFFFFFFF, 0x7FFFFFFF, 32}, {70000, 70000, 24}, {0x40000000, 1, 32}, {1, -5, 8}};
  for (auto a : absurd) {
    FakeCodec codec;
    codec.W = a.w, codec.H = a.h, codec.Bpp = a.bpp;
    EXPECT_EQ(codec.Load(dir.File("f").c_str()), kErrMemory) << a.w << "x" << a.h;
  }
  FakeCodec codec;
  EXPECT_EQ(codec.Load(dir.File("missing").c_str()), kErrOpen);
  // An invalid handle is reported as an open error.
  EXPECT_EQ(codec.LoadFromHandle(-1, nullptr), kErrOpen);
  // None of the loads above leaves a global block behind.
  EXPECT_EQ(GlobalLiveBlocks(), blocksBefore);
}
}  // namespace
