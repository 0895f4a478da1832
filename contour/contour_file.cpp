#include "contour/contour_file.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "imagelib/bitmap_base.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/byte_writer.h"
#include "platform/core/lowio.h"
#include "util/file_helpers.h"

namespace {
constexpr char kMagic[6] = {'Q', 'U', 'O', 'R', 'I', 'N'};
constexpr std::size_t kHeaderSize = 14;
constexpr std::int64_t kPointSize = 8;  // x then y, 32-bit each

// Background when every channel lies within fuzz of the key's; fuzz 0 is
// the exact match.
bool NearKey(int r, int g, int b, COLORREF key, int fuzz) {
  return std::abs(r - GetRValue(key)) <= fuzz && std::abs(g - GetGValue(key)) <= fuzz &&
         std::abs(b - GetBValue(key)) <= fuzz;
}

// Mask value per colour-table index: looking the table up once beats a
// palette query per pixel and gives the same answer. Indices beyond the
// table count as object.
void BuildIndexLookup(const TDib& image, COLORREF key, int fuzz, BYTE lookup[256]) {
  PALETTEENTRY entries[256];
  UINT count = TPalette(image).GetPaletteEntries(0, 256, entries);
  for (UINT i = 0; i < 256; ++i)
    lookup[i] = i >= count ||
                !NearKey(entries[i].peRed, entries[i].peGreen, entries[i].peBlue, key, fuzz);
}

// Pixels are blue, green, red.
template <typename Background>
void MaskRow24(const BYTE* pixel, LONG width, Background isBackground, BYTE* out) {
  for (LONG x = 0; x < width; ++x, pixel += 3) out[x] = !isBackground(pixel[2], pixel[1], pixel[0]);
}

// The exact match, the usual case, gets a loop of its own: the compiler
// makes it a good deal faster than the distance test.
void MaskRow24(const BYTE* pixel, LONG width, COLORREF key, int fuzz, BYTE* out) {
  const BYTE r = GetRValue(key), g = GetGValue(key), b = GetBValue(key);
  const auto exact = [=](BYTE pr, BYTE pg, BYTE pb) { return pr == r && pg == g && pb == b; };
  const auto near = [=](BYTE pr, BYTE pg, BYTE pb) { return NearKey(pr, pg, pb, key, fuzz); };
  if (fuzz == 0) MaskRow24(pixel, width, exact, out);
  else MaskRow24(pixel, width, near, out);
}

void MaskRow8(const BYTE* pixel, LONG width, const BYTE lookup[256], BYTE* out) {
  for (LONG x = 0; x < width; ++x) out[x] = lookup[pixel[x]];
}
}  // namespace

void BuildContourMask(const TDib& image, COLORREF key, BYTE* mask) {
  BuildContourMask(image, key, 0, mask);
}

void BuildContourMask(const TDib& image, COLORREF key, int fuzz, BYTE* mask) {
  const LONG width = image.Width();
  const LONG height = image.Height();
  const WORD bitCount = image.BitsPerPixel();
  BYTE lookup[256];
  if (bitCount == 8) BuildIndexLookup(image, key, fuzz, lookup);
  for (LONG y = 0; y < height; ++y) {
    BYTE* out = mask + std::size_t(y) * std::size_t(width);
    const BYTE* row = PixelAddress(image, 0, y);
    // A header that claims more than the block holds: treat the missing
    // pixels as background rather than read past the block.
    if (!row || !PixelAddress(image, width - 1, y)) {
      std::memset(out, 0, std::size_t(width));
      continue;
    }
    if (bitCount == 24) MaskRow24(row, width, key, fuzz, out);
    else MaskRow8(row, width, lookup, out);
  }
}

bool WriteContourFile(const char* path, LONG width, LONG height, const POINT* points, int n) {
  if (!path || n < 0) return false;
  TAtomicFile file(path);
  if (!file.IsOpen()) return false;
  BYTE header[kHeaderSize];
  ByteWriter out(header, sizeof header);
  out.bytes(kMagic, sizeof kMagic);
  out.u16le(std::uint32_t(width));
  out.u16le(std::uint32_t(height));
  out.u32le(std::uint32_t(n));
  file.Write(header, sizeof header);
  // POINT is exactly the record: x then y, 32-bit each, little-endian.
  static_assert(sizeof(POINT) == 8 && std::endian::native == std::endian::little);
  file.Write(points, std::size_t(n) * sizeof(POINT));
  return file.Commit();
}

std::string FixContourFileName(const std::string& path) {
  constexpr const char* kExtension = ".QuorinDaten";
  if (path.empty() || ContainsNoCase(path, kExtension)) return path;
  std::string fixed;
  ReplaceExtension(path, fixed, kExtension);
  return fixed;
}

TContourReader::TContourReader(const char* path)
    : File(_open(path, _O_RDONLY)), HeaderResult(ReadHeader()) {}

ContourReadResult TContourReader::ReadHeader() {
  if (!File.IsOpen()) return ContourReadResult::CannotOpen;
  BYTE header[kHeaderSize];
  const long got = _read(File.Get(), header, sizeof header);
  if (got < long(sizeof kMagic) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
    return ContourReadResult::NoMagic;
  ByteCursor in(header, std::size_t(got));
  in.skip(sizeof kMagic);
  ImageWidth = in.u16le();
  ImageHeight = in.u16le();
  PointCount = in.i32le();
  if (in.failed() || PointCount < 0) return ContourReadResult::Truncated;
  const std::int64_t length = _filelength(File.Get());
  if ((length - std::int64_t(kHeaderSize)) / kPointSize < PointCount)
    return ContourReadResult::Truncated;
  return ContourReadResult::Ok;
}

ContourReadResult TContourReader::ReadPoints(const std::function<void(const POINT&)>& take) {
  if (HeaderResult != ContourReadResult::Ok) return HeaderResult;
  constexpr std::int32_t kPiece = 4096;  // points per read
  std::vector<BYTE> buffer(std::size_t(kPiece) * kPointSize);
  for (std::int32_t left = PointCount; left > 0;) {
    const std::int32_t n = std::min(left, kPiece);
    if (!ReadExactly(File.Get(), buffer.data(), std::size_t(n) * kPointSize))
      return ContourReadResult::Truncated;
    ByteCursor in(buffer.data(), std::size_t(n) * kPointSize);
    for (std::int32_t i = 0; i < n; ++i) {
      const LONG x = in.i32le();
      take(POINT{x, in.i32le()});
    }
    left -= n;
  }
  return ContourReadResult::Ok;
}

ContourReadResult ReadContourFile(const char* path, ContourFile& out) {
  TContourReader reader(path);
  if (reader.Header() != ContourReadResult::Ok) return reader.Header();
  out.width = reader.Width();
  out.height = reader.Height();
  out.points.clear();
  out.points.reserve(std::size_t(reader.Count()));
  return reader.ReadPoints([&out](const POINT& p) { out.points.push_back(p); });
}
