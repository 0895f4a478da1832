/*
 * Checks the platform core layer against the behaviour the tests require: a byte writer and a byte
 * cursor that stop at their buffer's end, positioned reads on a low-level file handle, and
 * handle-based global memory blocks (live-block count, lock counts, zero fill, exact size,
 * alignment of large blocks, resizing and injected failures). It also checks the DIB and palette
 * wrappers built on those blocks, and an atomic file that replaces its target only on commit. The
 * memory tests share one process-wide live-block counter, so each takes its own reading first and
 * expects to return to it. Parameterised suites cover sizes on both sides of 2 MiB, the point at
 * which the tests expect a block to get a mapping of its own.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
  // Nine bytes hold exactly the 1 + 2 + 4 + 2 bytes written below, so the position ends at 9 and
  // the next u8 is the first write that does not fit.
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
  // The last two bytes are read big-endian, so the first one written ('a') lands in the high byte.
  EXPECT_EQ(in.u16be(), 'a' << 8 | 'b');
  EXPECT_FALSE(in.failed());
  // Past the end a read yields 0 and sets failed instead of reading beyond the buffer.
  EXPECT_EQ(in.u8(), 0);
  EXPECT_TRUE(in.failed());

  // block(n) returns a pointer to the next n bytes and advances past them; 1 + 8 uses all nine
  // bytes, so one more byte gives nullptr and sets failed.
  ByteCursor blocks(bytes, sizeof bytes);
  EXPECT_EQ(blocks.block(1), bytes);
  EXPECT_EQ(blocks.block(8), bytes + 1);
  EXPECT_EQ(blocks.block(1), nullptr);
  EXPECT_TRUE(blocks.failed());

  // A 4-byte write at offset 1 of a 3-byte buffer would need bytes 1 to 4, so it must fail without
  // writing any of them, and three[1] keeps its 2.
  std::uint8_t three[3] = {1, 2, 3};
  ByteWriter tight(three, sizeof three);
  tight.seek(1);
  tight.u32le(0xFFFFFFFF);
  EXPECT_TRUE(tight.failed());
  EXPECT_EQ(three[1], 2);
  tight.seek(4);
  EXPECT_TRUE(tight.failed());
}

// ReadAt succeeds only when every requested byte exists: offset 2 of a 5-byte file yields 3, 4 and
// 5, offset 3 would need three bytes where only two remain, and a negative offset is refused.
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

// GHND asks for a zero-filled block; the live count rises by one on alloc and falls back on free.
TEST(GlobalMemory, CountsLocksZeroFillsAndReportsTheAskedSize) {
  const std::size_t before = GlobalLiveBlocks();
  HGLOBAL block = GlobalAlloc(GHND, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLiveBlocks(), before + 1);
  EXPECT_EQ(GlobalSize(block), 10u);
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  // A second lock returns the same pointer and raises the count to 2, so the first unlock still
  // reports locked (true) and the second reports that the count reached zero (false).
  EXPECT_EQ(GlobalLock(block), p);
  EXPECT_EQ(Bytes(p, p + 10), Bytes(10, 0));
  EXPECT_TRUE(GlobalUnlock(block));
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_FALSE(GlobalUnlock(block));  // never below zero
  // GlobalFree returns nullptr when it succeeds.
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalLiveBlocks(), before);
}

constexpr std::size_t kMiB = std::size_t(1) << 20;

// Byte i of a block filled with Pattern.
BYTE PatternByte(std::size_t i) { return BYTE(i * 7 % 251 + 1); }

// Values run from 1 to 251 and are never 0, so a patterned byte is never mistaken for zero fill;
// for example, i = 36 gives 36 * 7 % 251 + 1 = 2.
void FillPattern(BYTE* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = PatternByte(i);
}

// The index of the first byte in [from, to) that breaks the pattern (or is
// not zero), or to when all hold.
std::size_t FirstPatternMismatch(const BYTE* p, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (p[i] != PatternByte(i)) return i;
  return to;
}
// True for a block below the mapping threshold or one on a huge-page boundary.
bool AlignedIfMapped(const void* p, std::size_t bytes) {
  // Blocks of 2 MiB or more must start on a 2 MiB boundary; smaller blocks pass unchecked.
  return bytes < 2 * kMiB || reinterpret_cast<std::uintptr_t>(p) % (2 * kMiB) == 0;
}

// Returns to when [from, to) is all zero, so an empty range, as for a 0-byte block, passes.
std::size_t FirstNonZero(const BYTE* p, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (p[i] != 0) return i;
  return to;
}

// Sizes on both sides of the point where blocks move to mappings of their own.
class GlobalBlockSize : public testing::TestWithParam<std::size_t> {};

TEST_P(GlobalBlockSize, IsZeroFilledExactInSizeAndLargeOnesAreAligned) {
  const std::size_t bytes = GetParam();
  // Each size runs once with zero fill (GHND) and once merely moveable; only the GMEM_ZEROINIT run
  // is checked for zeros, since the other asks for no particular content.
  for (UINT flags : {GHND, GMEM_MOVEABLE}) {
    const std::size_t before = GlobalLiveBlocks();
    HGLOBAL block = GlobalAlloc(flags, bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), bytes);
    auto* p = static_cast<BYTE*>(GlobalLock(block));
    // One lock leaves the count at exactly 1.
    EXPECT_EQ(GlobalLockCount(block), 1u);
    if (flags & GMEM_ZEROINIT) {
      EXPECT_EQ(FirstNonZero(p, 0, bytes), bytes);
    }
    EXPECT_TRUE(AlignedIfMapped(p, bytes));
    FillPattern(p, bytes);  // every byte of the asked size may be written
    EXPECT_EQ(GlobalLiveBlocks(), before + 1);
    GlobalFree(block);
    EXPECT_EQ(GlobalLiveBlocks(), before);
  }
}
// The sizes sit one byte on each side of 2 MiB, plus 0, a small size and an odd size well above
// the threshold.
INSTANTIATE_TEST_SUITE_P(AroundTheMappingThreshold, GlobalBlockSize,
                         testing::Values(0, 10, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1,
                                         5 * kMiB + 3));

struct ResizeCase {
  std::size_t from, to;
};

// A block resized keeps its handle, lock count and content up to the smaller
// size, and a zero-filled growth reads as zeros.
class GlobalBlockResize : public testing::TestWithParam<ResizeCase> {};

TEST_P(GlobalBlockResize, KeepsContentLocksAndHandle) {
  const auto [from, to] = GetParam();
  const std::size_t before = GlobalLiveBlocks();
  HGLOBAL block = GlobalAlloc(GHND, from);
  ASSERT_NE(block, nullptr);
  FillPattern(static_cast<BYTE*>(GlobalLock(block)), from);
  // A second lock, so the block is resized while locked twice and the count must come through as
  // 2.
  GlobalLock(block);
  // With GHND the block may move, but the handle must stay the same.
  ASSERT_EQ(GlobalReAlloc(block, to, GHND), block);
  EXPECT_EQ(GlobalSize(block), to);
  EXPECT_EQ(GlobalLockCount(block), 2u);
  EXPECT_EQ(GlobalLiveBlocks(), before + 1);
  // A third lock yields the current address, which may differ from the one before the resize.
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  // Only min(from, to) bytes carry over: for {100, 10} the first 10 pattern bytes, and for {10,
  // 100} the first 10 pattern bytes followed by 90 zeros.
  const std::size_t kept = std::min(from, to);
  EXPECT_EQ(FirstPatternMismatch(p, 0, kept), kept);
  // For a shrink, kept equals to, so this zero check covers an empty range.
  EXPECT_EQ(FirstNonZero(p, kept, to), to);
  EXPECT_TRUE(AlignedIfMapped(p, to));
  FillPattern(p, to);
  GlobalFree(block);
  EXPECT_EQ(GlobalLiveBlocks(), before);
}
INSTANTIATE_TEST_SUITE_P(
    AcrossAndBeyondTheMappingThreshold, GlobalBlockResize,
    testing::Values(ResizeCase{10, 100}, ResizeCase{100, 10}, ResizeCase{10, 2 * kMiB + 1},
                    ResizeCase{2 * kMiB + 1, 10}, ResizeCase{2 * kMiB - 1, 2 * kMiB},
                    ResizeCase{2 * kMiB, 2 * kMiB - 1}, ResizeCase{3 * kMiB, 7 * kMiB + 5},
                    ResizeCase{7 * kMiB + 5, 3 * kMiB}, ResizeCase{0, 3 * kMiB}));

// A mapped block that shrank and grows again must not show its old bytes;
// one whose neighbour addresses are taken grows by moving, content intact.
TEST(GlobalMemory, ReAllocAfterShrinkingAndBesideANeighbourKeepsItsPromises) {
  // 6 MiB + 1 is above the threshold, so the block has its own mapping; every byte is set to 0xAB
  // so that stale content would show later.
  HGLOBAL block = GlobalAlloc(GHND, 6 * kMiB + 1);
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  std::memset(p, 0xAB, 6 * kMiB + 1);
  // After the shrink to 3 MiB, the bytes from 3 MiB to 6 MiB that once held 0xAB must not come
  // back when the block grows.
  ASSERT_EQ(GlobalReAlloc(block, 3 * kMiB, GHND), block);
  // Take the addresses right after the block's mapping so it cannot grow in place.
  void* neighbour = mmap(static_cast<BYTE*>(GlobalLock(block)) + 4 * kMiB, 2 * kMiB,
                         PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // If the neighbour mapping was placed, growing to 9 MiB cannot happen in place, so the block has
  // to move, and the handle must still be the same.
  ASSERT_EQ(GlobalReAlloc(block, 9 * kMiB, GHND), block);
  p = static_cast<BYTE*>(GlobalLock(block));
  EXPECT_EQ(p[0], 0xAB);
  EXPECT_EQ(p[3 * kMiB - 1], 0xAB);
  // Everything past the kept 3 MiB reads zero, including the range that held 0xAB before the
  // shrink.
  EXPECT_EQ(FirstNonZero(p, 3 * kMiB, 9 * kMiB), 9 * kMiB);
  // Three locks were taken (after the alloc, when placing the neighbour, and after the growth) and
  // none was released.
  EXPECT_EQ(GlobalLockCount(block), 3u);
  GlobalFree(block);
  // MAP_FIXED_NOREPLACE fails rather than replace an existing mapping, so neighbour can be
  // MAP_FAILED; then there is nothing to unmap.
  if (neighbour != MAP_FAILED) munmap(neighbour, 2 * kMiB);
}

TEST(GlobalMemory, FailedReAllocLeavesTheBlockAsItWas) {
  HGLOBAL block = GlobalAlloc(GHND, 3 * kMiB);
  FillPattern(static_cast<BYTE*>(GlobalLock(block)), 3 * kMiB);
  // An impossible size returns nullptr and must leave the block as it was.
  EXPECT_EQ(GlobalReAlloc(block, SIZE_MAX - 5, GHND), nullptr);
  // Makes the next allocation fail, so even a shrink to 10 bytes fails; the size and the pattern
  // are then checked to show that neither failure changed the block.
  GlobalFailAllocation(1);
  EXPECT_EQ(GlobalReAlloc(block, 10, GHND), nullptr);
  EXPECT_EQ(GlobalSize(block), 3 * kMiB);
  const auto* p = static_cast<const BYTE*>(GlobalLock(block));
  EXPECT_EQ(FirstPatternMismatch(p, 0, 3 * kMiB), 3 * kMiB);
  EXPECT_EQ(GlobalAlloc(GHND, SIZE_MAX - 5), nullptr);
  GlobalFree(block);
}

// With the counter set to 2, the first allocation goes through, the second fails, and the third
// succeeds again.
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

// A 2×2 image at 8 bits with a two-entry colour table; AutoDelete makes the original free its
// block when it leaves the scope.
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
    // The bits start 48 bytes after the header: a 40-byte BITMAPINFOHEADER plus two 4-byte colour
    // entries.
    EXPECT_EQ(copy.GetBits() - reinterpret_cast<const BYTE*>(copy.GetInfo()), 48);
    // Two live blocks: the original's and the copy's own.
    EXPECT_EQ(GlobalLiveBlocks(), before + 2);
  }
  // Both blocks are freed at the end of the scope, so the count returns to where it started.
  EXPECT_EQ(GlobalLiveBlocks(), before);
}

TEST(TDib, ABlockTooSmallForAHeaderIsNotOk) {
  // 39 bytes is one short of the 40-byte header, so the DIB is not OK; a null handle is not OK
  // either.
  HGLOBAL tiny = GlobalAlloc(GHND, 39);
  EXPECT_FALSE(TDib(tiny, AutoDelete).IsOK());
  EXPECT_FALSE(TDib(nullptr, AutoDelete).IsOK());
}

// Entries 2 and 3 are equal, so a colour nearest to both must give 2; (250, 10, 10) lies far
// closer to (200, 0, 0) than to black or white.
TEST(TPalette, NearestEntryPrefersTheLowestIndexOnATie) {
  const PALETTEENTRY entries[] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {200, 0, 0, 0}, {200, 0, 0, 0}};
  TPalette palette(entries, 4);
  EXPECT_EQ(palette.GetNearestPaletteIndex(RGB(250, 10, 10)), 2u);
  EXPECT_EQ(palette.GetNearestPaletteIndex(RGB(250, 250, 240)), 1u);
  PALETTEENTRY out[4];
  // Asking for 5 entries from index 3 of a 4-entry palette copies only the one that exists; from
  // index 4 it copies none.
  EXPECT_EQ(palette.GetPaletteEntries(3, 5, out), 1u);
  EXPECT_EQ(palette.GetPaletteEntries(4, 1, out), 0u);
}

// Three attempts in turn: dropped without a commit, marked failed, and committed. Only the last
// replaces the target, and at the end the folder holds just one entry, so neither of the first two
// left a temporary file behind.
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
