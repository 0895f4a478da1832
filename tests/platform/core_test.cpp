#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/atomic_file.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/byte_writer.h"
#include "platform/core/dib.h"
#include "platform/core/global_memory.h"
#include "platform/core/lowio.h"
#include "tests/support/test_support.h"

namespace {
// What the writer lays out the cursor reads back, and neither steps past its
// end: a number that does not fit is not half written, and reads as 0.
TEST(ByteWriter, WritesWhatTheCursorReadsAndNeitherPassesTheEnd) {
  std::uint8_t bytes[9] = {};
  ByteWriter out(bytes, sizeof bytes);
  out.u8(0x7F);
  out.u16le(0xBEEF);
  out.u32le(0x12345678);
  out.bytes("ab", 2);
  EXPECT_FALSE(out.failed());
  EXPECT_EQ(out.position(), 9u);
  out.u8(1);
  EXPECT_TRUE(out.failed());

  ByteCursor in(bytes, sizeof bytes);
  EXPECT_EQ(in.u8(), 0x7F);
  EXPECT_EQ(in.u16le(), 0xBEEF);
  EXPECT_EQ(in.u32le(), 0x12345678u);
  EXPECT_EQ(in.u16be(), 'a' << 8 | 'b');
  EXPECT_FALSE(in.failed());
  EXPECT_EQ(in.u8(), 0);
  EXPECT_TRUE(in.failed());

  ByteCursor blocks(bytes, sizeof bytes);
  EXPECT_EQ(blocks.block(1), bytes);
  EXPECT_EQ(blocks.block(8), bytes + 1);
  EXPECT_EQ(blocks.block(1), nullptr);
  EXPECT_TRUE(blocks.failed());

  std::uint8_t three[3] = {1, 2, 3};
  ByteWriter tight(three, sizeof three);
  tight.seek(1);
  tight.u32le(0xFFFFFFFF);
  EXPECT_TRUE(tight.failed());
  EXPECT_EQ(three[1], 2);
  tight.seek(4);
  EXPECT_TRUE(tight.failed());
}

TEST(LowIo, ReadAtReadsExactlyTheBytesAtAnOffset) {
  TempDir dir;
  const std::string path = dir.File("data");
  WriteFileBytes(path, Bytes{1, 2, 3, 4, 5});
  TFileHandle file(_open(path.c_str(), _O_RDONLY));
  std::uint8_t got[3] = {};
  EXPECT_TRUE(ReadAt(file.Get(), 2, got, 3));
  EXPECT_EQ(got[0], 3);
  EXPECT_EQ(got[2], 5);
  EXPECT_FALSE(ReadAt(file.Get(), 3, got, 3));
  EXPECT_FALSE(ReadAt(file.Get(), -1, got, 1));
}

TEST(GlobalMemory, CountsLocksZeroFillsAndReportsTheAskedSize) {
  const std::size_t before = GlobalLiveBlocks();
  HGLOBAL block = GlobalAlloc(GHND, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLiveBlocks(), before + 1);
  EXPECT_EQ(GlobalSize(block), 10u);
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  EXPECT_EQ(GlobalLock(block), p);
  EXPECT_EQ(Bytes(p, p + 10), Bytes(10, 0));
  EXPECT_TRUE(GlobalUnlock(block));
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_FALSE(GlobalUnlock(block));  // never below zero
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalLiveBlocks(), before);
}

TEST(GlobalMemory, InjectedFailureHitsExactlyTheNthAllocation) {
  GlobalFailAllocation(2);
  HGLOBAL first = GlobalAlloc(GHND, 1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(GlobalAlloc(GHND, 1), nullptr);
  HGLOBAL third = GlobalAlloc(GHND, 1);
  EXPECT_NE(third, nullptr);
  GlobalFree(first);
  GlobalFree(third);
}

TEST(TDib, CopyOwnsItsBlockAndTheOriginalGoesWithAutoDelete) {
  const std::size_t before = GlobalLiveBlocks();
  {
    TDib original(MakePackedDib(2, 2, 8, [](int x, int) { return std::uint32_t(x); },
                                {RGB(1, 2, 3), RGB(4, 5, 6)}),
                  AutoDelete);
    TDib copy(original);
    ASSERT_TRUE(copy.IsOK());
    EXPECT_NE(copy.GetHandle(), original.GetHandle());
    EXPECT_EQ(copy.NumColors(), 2u);
    EXPECT_EQ(copy.GetColors()[1].rgbRed, 4);
    EXPECT_EQ(copy.GetBits() - reinterpret_cast<const BYTE*>(copy.GetInfo()), 48);
    EXPECT_EQ(GlobalLiveBlocks(), before + 2);
  }
  EXPECT_EQ(GlobalLiveBlocks(), before);
}

TEST(TDib, ABlockTooSmallForAHeaderIsNotOk) {
  HGLOBAL tiny = GlobalAlloc(GHND, 39);
  EXPECT_FALSE(TDib(tiny, AutoDelete).IsOK());
  EXPECT_FALSE(TDib(nullptr, AutoDelete).IsOK());
}

TEST(TPalette, NearestEntryPrefersTheLowestIndexOnATie) {
  const PALETTEENTRY entries[] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {200, 0, 0, 0}, {200, 0, 0, 0}};
  TPalette palette(entries, 4);
  EXPECT_EQ(palette.GetNearestPaletteIndex(RGB(250, 10, 10)), 2u);
  EXPECT_EQ(palette.GetNearestPaletteIndex(RGB(250, 250, 240)), 1u);
  PALETTEENTRY out[4];
  EXPECT_EQ(palette.GetPaletteEntries(3, 5, out), 1u);
  EXPECT_EQ(palette.GetPaletteEntries(4, 1, out), 0u);
}

TEST(AtomicFile, ReplacesTheTargetOnlyWhenCommitted) {
  TempDir dir;
  const std::string target = dir.File("t");
  WriteFileBytes(target, Bytes{'o', 'l', 'd'});
  {
    TAtomicFile abandoned(target);
    abandoned.Write("new", 3);
  }  // never committed
  EXPECT_EQ(ReadFileBytes(target), (Bytes{'o', 'l', 'd'}));
  {
    TAtomicFile failed(target);
    failed.Write("new", 3);
    failed.MarkFailed();
    EXPECT_FALSE(failed.Commit());
  }
  EXPECT_EQ(ReadFileBytes(target), (Bytes{'o', 'l', 'd'}));
  TAtomicFile good(target);
  good.Write("new", 3);
  EXPECT_TRUE(good.Commit());
  EXPECT_EQ(ReadFileBytes(target), (Bytes{'n', 'e', 'w'}));
  // Nothing but the target is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}
}  // namespace
