// Decoding a 16-megapixel RGB TIFF with LZW and horizontal differencing:
// our reader (file to packed DIB) beside libtiff (file to an RGB picture)
// and a plain memcpy of the decoded size, on the same file in one run.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/reader_bench.h"
#include "imagelib/tiff.h"

namespace {
constexpr std::uint32_t kWidth = kPictureSide;
constexpr std::uint32_t kHeight = kPictureSide;

// Something like a photograph: smooth shading, a few hard edges and sensor
// noise, which keeps LZW near the ratios real pictures give.
void FillRow(std::vector<std::uint8_t>& row, std::uint32_t y, std::uint32_t& noise) {
  for (std::uint32_t x = 0; x < kWidth; ++x) {
    noise = noise * 1664525u + 1013904223u;
    int grain = int(noise >> 29) - 4;
    double shade = 96 + 60 * std::sin(x / 211.0) * std::cos(y / 157.0);
    bool inside = (x / 512 + y / 384) % 3 == 0;
    double base = inside ? 200 - shade / 3 : shade;
    for (int c = 0; c < 3; ++c) {
      int v = int(base + c * 25 * std::sin((x + y) / 300.0 + c)) + grain;
      row[3 * x + std::uint32_t(c)] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

// The sample file, written with libtiff's own defaults for strips.
bool WriteSample(const std::string& name) {
  TIFF* tif = TIFFOpen(name.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<std::uint8_t> row(kWidth * 3);
  std::uint32_t noise = 1;
  bool ok = true;
  for (std::uint32_t y = 0; y < kHeight && ok; ++y) {
    FillRow(row, y, noise);
    ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

// Written once for the run; an empty path when that failed.
const std::string& SamplePath() {
  static const TBenchFile sample(".tif", WriteSample);
  return sample.Path;
}

// libtiff decoding strip by strip into one RGB picture, its quickest way
// to a whole image.
bool Libtiff(const std::string& path, TTarget& target) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  const tmsize_t stripSize = TIFFStripSize(tif);
  std::uint8_t* image = target.Get(std::size_t(TIFFScanlineSize(tif)) * kHeight);
  bool decoded = true;
  for (tstrip_t s = 0; decoded && s < TIFFNumberOfStrips(tif); ++s)
    decoded = TIFFReadEncodedStrip(tif, s, image + std::size_t(stripSize) * s, -1) >= 0;
  benchmark::DoNotOptimize(image);
  TIFFClose(tif);
  return decoded;
}

const int kRegistered = [] {
  RegisterReaderBenchmarks("tiff lzw", SamplePath, 3,
                           {{"ours", LoadOurs<TTIF>}, {"libtiff", Libtiff}});
  return 0;
}();
}  // namespace
