// Loading 16-megapixel BMP files through _TDIB (24 bits uncompressed, and 8
// bits RLE8), beside stb_image and a plain memcpy of the decoded size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/reader_bench.h"
#include "imagelib/bmp.h"
#include "tests/support/bmp_builder.h"

namespace {
constexpr int kSide = kPictureSide;

// The rows of an RLE8 picture like a scanned drawing: stretches of 1 to 24
// equal pixels, values drifting along the row. Stretches of 3 or more become
// encoded runs, shorter ones are gathered into absolute runs.
std::vector<std::uint8_t> Rle8Row(int y) {
  std::vector<std::uint8_t> out, literal;
  auto flushLiteral = [&] {
    for (std::size_t i = 0; i < literal.size();) {
      std::size_t n = std::min<std::size_t>(literal.size() - i, 255);
      if (n < 3) {
        for (std::size_t k = 0; k < n; ++k) out.insert(out.end(), {1, literal[i + k]});
      } else {
        out.insert(out.end(), {0, std::uint8_t(n)});
        out.insert(out.end(), literal.begin() + std::ptrdiff_t(i),
                   literal.begin() + std::ptrdiff_t(i + n));
        if (n % 2) out.push_back(0);
      }
      i += n;
    }
    literal.clear();
  };
  std::uint32_t state = std::uint32_t(y * 7919 + 1);
  for (int x = 0; x < kSide;) {
    state = state * 1103515245u + 12345u;
    int length = std::min(1 + int(state >> 16) % 24, kSide - x);
    std::uint8_t value = std::uint8_t(x / 16 + y / 16 + (state >> 24 & 15));
    if (length >= 3) {
      flushLiteral();
      out.insert(out.end(), {std::uint8_t(length), value});
    } else {
      literal.insert(literal.end(), std::size_t(length), value);
    }
    x += length;
  }
  flushLiteral();
  out.insert(out.end(), {0, std::uint8_t(y + 1 == kSide ? 1 : 0)});
  return out;
}

// A kSide x kSide picture of the given bit count and compression.
BmpLayout Picture(int bits, int compression) {
  return BmpLayout{.width = kSide, .height = kSide, .bitCount = std::uint16_t(bits),
                   .compression = std::uint32_t(compression)};
}

std::vector<std::uint8_t> TrueColourBytes() {
  std::uint32_t stride = kSide * 3;
  BmpLayout layout = Picture(24, 0);
  layout.pixels.reserve(std::size_t(stride) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (std::uint32_t i = 0; i < stride; ++i) layout.pixels.push_back(std::uint8_t(i / 7 + y));
  return BuildBmp(layout);
}

std::vector<std::uint8_t> Rle8Bytes() {
  BmpLayout layout = Picture(8, 1);
  for (int i = 0; i < 256; ++i)
    layout.palette.insert(layout.palette.end(),
                          {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3), 0});
  for (int y = 0; y < kSide; ++y) {
    std::vector<std::uint8_t> row = Rle8Row(y);
    layout.pixels.insert(layout.pixels.end(), row.begin(), row.end());
  }
  return BuildBmp(layout);
}

const std::string& TrueColourPath() {
  static const TBenchFile file(TrueColourBytes(), ".bmp");
  return file.Path;
}

const std::string& Rle8Path() {
  static const TBenchFile file(Rle8Bytes(), ".bmp");
  return file.Path;
}

// stb_image reads no run-length BMP: the floor is RLE8's only peer.
const int kRegistered = [] {
  RegisterReaderBenchmarks("bmp 24-bit", TrueColourPath, 3,
                           {{"ours", LoadOurs<_TDIB>}, {"stb_image", LoadStbImage}});
  RegisterReaderBenchmarks("bmp rle8", Rle8Path, 1, {{"ours", LoadOurs<_TDIB>}});
  return 0;
}();
}  // namespace
