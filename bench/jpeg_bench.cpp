// Decoding 16-megapixel JPEG files (4:2:0 and 4:4:4 sampling) through
// LoadJPEG, beside libjpeg-turbo alone through the same calls, stb_image, and
// a plain memcpy of the decoded size as the floor. Each both warm (the
// picture's memory reused, as when the heap keeps it) and cold (fresh pages
// each time, as a real load into a new block).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "imagelib/jpeg.h"
#include "tests/support/jpeg_encoder.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

namespace {
constexpr JDIMENSION kSide = 4096;  // 16 megapixels
constexpr std::size_t kDecodedBytes = std::size_t(kSide) * kSide * 3;

// A photo-like picture (smooth gradients with fine texture), quality 90;
// chroma either at half resolution both ways (libjpeg's default) or full.
std::vector<std::uint8_t> EncodePicture(bool fullChroma) {
  auto fillRow = [](int rowIndex, JSAMPLE* row) {
    const JDIMENSION y = JDIMENSION(rowIndex);
    for (JDIMENSION x = 0; x < kSide; ++x) {
      row[3 * x] = JSAMPLE(x / 16 + ((x * y) >> 5 & 15));
      row[3 * x + 1] = JSAMPLE(y / 16 + ((x ^ y) & 31));
      row[3 * x + 2] = JSAMPLE((x + y) / 32 + ((x * 7 + y * 13) & 7));
    }
  };
  return EncodeJpeg(int(kSide), int(kSide), 3, JCS_RGB, fillRow,
                    [fullChroma](jpeg_compress_struct& cinfo) {
                      jpeg_set_quality(&cinfo, 90, TRUE);
                      if (fullChroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
                    });
}

const std::string& Path(bool fullChroma) {
  static const TBenchFile subsampled(EncodePicture(false), ".jpg");
  static const TBenchFile full(EncodePicture(true), ".jpg");
  return fullChroma ? full.Path : subsampled.Path;
}

// While it lives, freed memory stays in the heap and the next block of the
// same size reuses those pages, already touched: a warm heap. glibc hands
// out blocks this large from fresh mappings otherwise.
class TWarmHeap {
 public:
  explicit TWarmHeap(bool warm) : Warm(warm) {
    if (!Warm) return;
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  ~TWarmHeap() {
    if (!Warm) return;
    malloc_trim(0);
    mallopt(M_MMAP_MAX, 65536);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  }
  TWarmHeap(const TWarmHeap&) = delete;
  TWarmHeap& operator=(const TWarmHeap&) = delete;

 private:
  bool Warm;
};

struct TCase {
  bool FullChroma;
  bool Warm;
};

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void Quorin(benchmark::State& state, TCase c) {
  const std::string& path = Path(c.FullChroma);
  TWarmHeap heap(c.Warm);
  for (auto _ : state) {
    HGLOBAL dib = LoadJPEG(path.c_str());
    if (!dib) state.SkipWithError("LoadJPEG failed");
    GlobalFree(dib);
  }
  Finish(state);
}

// libjpeg-turbo alone: the same calls with the same defaults, into one RGB
// image, read a scanline at a time as most of its users do.
void LibjpegTurbo(benchmark::State& state, TCase c) {
  const std::string& path = Path(c.FullChroma);
  std::unique_ptr<JSAMPLE[]> reused;
  if (c.Warm) {
    reused = std::make_unique<JSAMPLE[]>(kDecodedBytes);
    std::memset(reused.get(), 0, kDecodedBytes);
  }
  for (auto _ : state) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    std::size_t stride = std::size_t(cinfo.output_width) * cinfo.output_components;
    std::unique_ptr<JSAMPLE[]> fresh;
    if (!c.Warm) fresh = std::make_unique_for_overwrite<JSAMPLE[]>(stride * cinfo.output_height);
    JSAMPLE* image = c.Warm ? reused.get() : fresh.get();
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW rows[1] = {image + stride * cinfo.output_scanline};
      jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    benchmark::DoNotOptimize(image);
  }
  Finish(state);
}

// stb_image allocates its picture itself; the heap decides warm or cold.
void StbImage(benchmark::State& state, TCase c) {
  const std::string& path = Path(c.FullChroma);
  TWarmHeap heap(c.Warm);
  for (auto _ : state) {
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!pixels) state.SkipWithError("stbi_load failed");
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  Finish(state);
}

// The floor: the decoded bytes copied from a warm buffer.
void Memcpy(benchmark::State& state, TCase c) {
  std::vector<char> from(kDecodedBytes, 1);
  std::unique_ptr<char[]> reused;
  if (c.Warm) reused = std::make_unique<char[]>(kDecodedBytes);
  for (auto _ : state) {
    std::unique_ptr<char[]> fresh;
    if (!c.Warm) fresh = std::make_unique_for_overwrite<char[]>(kDecodedBytes);
    char* to = c.Warm ? reused.get() : fresh.get();
    std::memcpy(to, from.data(), kDecodedBytes);
    benchmark::DoNotOptimize(to);
  }
  Finish(state);
}

// Registered side by side per case: the summary compares within each case.
const int kRegistered = [] {
  for (bool fullChroma : {false, true})
    for (bool warm : {true, false}) {
      const TCase c{fullChroma, warm};
      const std::string group = std::string("jpeg ") + (fullChroma ? "4:4:4 " : "4:2:0 ") +
                                (warm ? "warm" : "cold");
      auto add = [&](const char* who, void (*fn)(benchmark::State&, TCase)) {
        benchmark::RegisterBenchmark((group + "|" + who).c_str(), fn, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      };
      add("ours", Quorin);
      add("libjpeg-turbo", LibjpegTurbo);
      add("stb_image", StbImage);
      add("memcpy", Memcpy);
    }
  return 0;
}();

}  // namespace
