// Decoding a 16-megapixel RGB PNG through TPNG, beside libspng alone (the
// library TPNG decodes with, into one RGB picture), stb_image and a plain
// memcpy of the decoded size.
#include <benchmark/benchmark.h>
#include <spng.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/reader_bench.h"
#include "imagelib/png.h"

namespace {
constexpr std::uint32_t kSide = kPictureSide;
constexpr std::size_t kDecodedBytes = std::size_t(kSide) * kSide * 3;

struct TContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using TContext = std::unique_ptr<spng_ctx, TContextFree>;

struct TFileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, TFileClose>;

// Something like a photograph: smooth shading, hard-edged patches and
// grain, so that the filters and deflate meet what real pictures give them.
std::vector<std::uint8_t> Picture() {
  std::vector<std::uint8_t> rgb(kDecodedBytes);
  std::uint32_t noise = 1;
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      noise = noise * 1664525u + 1013904223u;
      double shade = 96 + 60 * std::sin(x / 211.0) * std::cos(y / 157.0);
      if ((x / 512 + y / 384) % 3 == 0) shade = 200 - shade / 3;
      for (std::uint32_t c = 0; c < 3; ++c) {
        int v = int(shade + c * 25 * std::sin((x + y) / 300.0 + c)) + int(noise >> 29) - 4;
        rgb[(std::size_t(y) * kSide + x) * 3 + c] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  return rgb;
}

// The picture written with libspng's encoder and its defaults.
bool WritePicture(const std::string& name) {
  TFile file(std::fopen(name.c_str(), "wb"));
  TContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!file || !ctx) return false;
  spng_ihdr header{kSide, kSide, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
  std::vector<std::uint8_t> rgb = Picture();
  return spng_set_png_file(ctx.get(), file.get()) == 0 && spng_set_ihdr(ctx.get(), &header) == 0 &&
         spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG,
                           SPNG_ENCODE_FINALIZE) == 0;
}

const std::string& PicturePath() {
  static const TBenchFile file(".png", WritePicture);
  return file.Path;
}

bool Libspng(const std::string& path, TTarget& target) {
  TFile file(std::fopen(path.c_str(), "rb"));
  TContext ctx(spng_ctx_new(0));
  std::size_t bytes = 0;
  if (!file || !ctx || spng_set_png_file(ctx.get(), file.get()) != 0 ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &bytes) != 0)
    return false;
  std::uint8_t* image = target.Get(bytes);
  const bool decoded = spng_decode_image(ctx.get(), image, bytes, SPNG_FMT_RGB8, 0) == 0;
  benchmark::DoNotOptimize(image);
  return decoded;
}

const int kRegistered = [] {
  RegisterReaderBenchmarks("png rgb", PicturePath, 3,
                           {{"ours", LoadOurs<TPNG>}, {"libspng", Libspng}, {"stb_image", LoadStbImage}});
  return 0;
}();
}  // namespace
