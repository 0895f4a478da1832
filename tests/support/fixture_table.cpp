/*
 * Checks what the loader makes of the fixture files and turns loaded DIBs into comparable forms.
 * ExpectFixtureTable loads each listed file through LoadImageFile and compares its header fields
 * and PixelDigest with the row. It then walks the folder through FixtureFiles, so any file without
 * a row fails. DibRgb unpacks the DIB's rows into red, green and blue bytes, using MaskedSample to
 * widen bit fields. ExpectPixelLimitHonoured loads a file once without a limit, then again under a
 * TImageLimitScope at its pixel count and one pixel below it.
 */
#include "tests/support/fixture_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>

#include "imagelib/loader.h"

namespace fs = std::filesystem;

namespace {
// Bytes per row, padded to a multiple of 4: a width of 5 at 4 bits is 20 bits, and (20 + 31) / 32
// * 4 gives 4 bytes.
std::size_t RowStride(const BITMAPINFOHEADER& h) {
  return (std::size_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
}

// One field of a masked pixel widened to 8 bits by repeating its bits.
std::uint8_t MaskedSample(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int bits = std::popcount(mask);
  std::uint32_t v = (pixel & mask) >> std::countr_zero(mask);
  std::uint32_t wide = 0;
  // Repeats the field until at least 8 bits are filled; a field of 8 bits or more is taken once.
  for (int filled = 0; filled < 8; filled += bits) wide = wide << bits | v;
  // Keeps the top 8 bits of the repeated value. For a 5-bit field of 22 (10110), wide is 22 << 5 |
  // 22 = 726 over 10 bits, and 726 >> 2 gives 181 (10110101).
  return std::uint8_t(wide >> (std::max(8, bits * ((8 + bits - 1) / bits)) - 8));
}
}  // namespace

std::uint64_t PixelDigest(const DibHandle& dib) {
  const auto* start = reinterpret_cast<const std::uint8_t*>(dib.ColourTable());
  // The span runs from ColourTable() to the end of biHeight padded rows after Bits(), so the
  // table, whatever lies between, and every row are hashed in one pass.
  const std::uint8_t* end = dib.Bits() + RowStride(dib.Header()) * std::size_t(dib.Header().biHeight);
  return Digest(start, std::size_t(end - start));
}

std::vector<fs::path> FixtureFiles(const std::string& format) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(TestDataDir()) / format))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // directory_iterator gives no fixed order, so the list is sorted.
  std::sort(files.begin(), files.end());
  return files;
}

void ExpectFixtureTable(const std::string& format, const std::vector<FixtureRow>& rows) {
  std::set<std::string> listed;
  for (const FixtureRow& row : rows) {
    SCOPED_TRACE(row.file);
    listed.insert(row.file);
    const std::string path = TestDataDir() + "/" + format + "/" + row.file;
    TLoadRefusal refusal;
    DibHandle dib(LoadImageFile(path.c_str(), &refusal));
    // ASSERT_TRUE leaves the whole function on a failed load, so later rows and the check for
    // files without a row are skipped.
    ASSERT_TRUE(dib) << "code " << refusal.Code;
    const BITMAPINFOHEADER& h = dib.Header();
    EXPECT_EQ(h.biWidth, row.width);
    EXPECT_EQ(h.biHeight, row.height);
    EXPECT_EQ(h.biBitCount, row.bitCount);
    // The failure shows the actual digest in hex, in the same form the table uses.
    EXPECT_EQ(PixelDigest(dib), row.digest) << std::hex << "0x" << PixelDigest(dib);
  }
  // Files are matched by name only against the rows collected above; a row naming a file that does
  // not exist has already failed at its load.
  for (const fs::path& file : FixtureFiles(format))
    EXPECT_TRUE(listed.count(file.filename().string())) << file << " has no row";
}

Bytes DibRgb(const DibHandle& dib) {
  const BITMAPINFOHEADER& h = dib.Header();
  const RGBQUAD* table = dib.ColourTable();
  // The masks are read directly behind the header; they are used only when biCompression is
  // BI_BITFIELDS.
  const auto* masks = reinterpret_cast<const std::uint32_t*>(&h + 1);
  const bool masked = h.biCompression == BI_BITFIELDS;
  Bytes rgb;
  // DIB rows are stored bottom-up, so y counts down from biHeight - 1 to give the top row first.
  for (LONG y = h.biHeight - 1; y >= 0; --y) {
    const std::uint8_t* row = dib.Bits() + RowStride(h) * std::size_t(y);
    for (LONG x = 0; x < h.biWidth; ++x) {
      if (h.biBitCount <= 8) {
        int perByte = 8 / h.biBitCount;
        // Pixels are packed from the high bits down. At 4 bits, x = 2 gives shift 4 (the high
        // nibble of byte 1), and x = 3 gives shift 0 (the low nibble of byte 1).
        int shift = 8 - h.biBitCount * (x % perByte + 1);
        const RGBQUAD& c = table[(row[x / perByte] >> shift) & ((1 << h.biBitCount) - 1)];
        rgb.insert(rgb.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
      } else if (h.biBitCount == 24) {
        const std::uint8_t* p = row + 3 * x;
        // 24-bit pixels are stored blue, green, red.
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
      } else {
        const std::size_t bytes = h.biBitCount / 8u;
        std::uint32_t pixel = 0;
        // Assembles the 2 or 4 pixel bytes as a little-endian value.
        for (std::size_t i = 0; i < bytes; ++i) pixel |= std::uint32_t(row[bytes * x + i]) << (8 * i);
        // Without BI_BITFIELDS, 16-bit pixels take 5-5-5 masks and 32-bit pixels take 8-8-8 masks.
        const std::uint32_t red = masked ? masks[0] : bytes == 2 ? 0x7C00 : 0xFF0000;
        const std::uint32_t green = masked ? masks[1] : bytes == 2 ? 0x03E0 : 0x00FF00;
        const std::uint32_t blue = masked ? masks[2] : bytes == 2 ? 0x001F : 0x0000FF;
        rgb.insert(rgb.end(), {MaskedSample(pixel, red), MaskedSample(pixel, green),
                               MaskedSample(pixel, blue)});
      }
    }
  }
  return rgb;
}

void ExpectPixelLimitHonoured(const std::string& path) {
  SCOPED_TRACE(path);
  DibHandle whole(LoadImageFile(path.c_str()));
  ASSERT_TRUE(whole);
  const std::uint64_t pixels = std::uint64_t(whole.Header().biWidth) * whole.Header().biHeight;
  // One pixel below the count, the load must be refused with kErrMemory; at the count, it must
  // succeed with kOk.
  for (const std::uint64_t limit : {pixels - 1, pixels}) {
    // The scope puts the default limit back at the end of each pass.
    TImageLimitScope scope({.MaxPixels = limit});
    TLoadRefusal why;
    DibHandle dib(LoadImageFile(path.c_str(), &why));
    EXPECT_EQ(bool(dib), limit == pixels) << "limit " << limit;
    EXPECT_EQ(why.Code, limit == pixels ? kOk : kErrMemory) << "limit " << limit;
  }
}
