#include "bench/reader_bench.h"

#include <malloc.h>

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

namespace {
// From this size on our blocks are mappings of their own; cold, the heap
// does the same for everybody.
constexpr int kFreshFrom = 2 << 20;
constexpr int kDefaultThreshold = 128 * 1024;

// While it lives, the heap is warm or cold for every decoder alike. Warm:
// freed memory stays and the next block of the same size reuses its pages,
// already touched. Cold: large blocks are fresh mappings, never recycled
// (glibc would otherwise raise its mapping threshold after the first free and
// keep blocks of up to 32 MiB).
class THeapMode {
 public:
  explicit THeapMode(bool warm) {
    if (warm) {
      mallopt(M_MMAP_MAX, 0);
      mallopt(M_TRIM_THRESHOLD, 1 << 30);
    } else {
      mallopt(M_MMAP_THRESHOLD, kFreshFrom);
    }
  }
  ~THeapMode() {
    malloc_trim(0);
    mallopt(M_MMAP_MAX, 65536);
    mallopt(M_TRIM_THRESHOLD, kDefaultThreshold);
    mallopt(M_MMAP_THRESHOLD, kDefaultThreshold);
  }
  THeapMode(const THeapMode&) = delete;
  THeapMode& operator=(const THeapMode&) = delete;
};

// The floor: the decoded bytes copied from a warm buffer into the target.
TDecode Memcpy(std::size_t bytes) {
  return [bytes](const std::string&, TTarget& target) {
    static std::vector<std::uint8_t> source;
    if (source.size() < bytes) source.assign(bytes, 0x5A);
    std::uint8_t* to = target.Get(bytes);
    std::memcpy(to, source.data(), bytes);
    benchmark::DoNotOptimize(to);
    return true;
  };
}

void TimeDecoder(benchmark::State& state, const std::string& (*path)(), const TDecode& decode,
                 bool warm, std::int64_t pixels) {
  const std::string& file = path();
  if (file.empty()) return state.SkipWithError("cannot write the picture's file");
  THeapMode heap(warm);
  TTarget target(warm);
  // One load before timing: warm, it touches the kept block and leaves the
  // heap holding what the decoder frees, so no timed load pays for that.
  if (!decode(file, target)) return state.SkipWithError("decoding failed");
  target.Drop();
  for (auto _ : state) {
    if (!decode(file, target)) {
      state.SkipWithError("decoding failed");
      break;
    }
    target.Drop();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * pixels);
}
}  // namespace

std::uint8_t* TTarget::Get(std::size_t bytes) {
  if (Warm && Block && Bytes >= bytes) return Block->Get();
  Block = std::make_unique<TLockedBlock>(bytes);
  Bytes = bytes;
  if (Warm && Block->Get()) std::memset(Block->Get(), 0, bytes);
  return Block->Get();
}

bool LoadStbImage(const std::string& path, TTarget&) {
  int width = 0, height = 0, components = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &components, 0);
  benchmark::DoNotOptimize(pixels);
  const bool decoded = pixels != nullptr;
  stbi_image_free(pixels);
  return decoded;
}

void RegisterReaderBenchmarks(const std::string& name, const std::string& (*path)(),
                              int bytesPerPixel, const std::vector<TDecoder>& decoders) {
  constexpr std::int64_t pixels = std::int64_t(kPictureSide) * kPictureSide;
  std::vector<TDecoder> all = decoders;
  all.push_back({"memcpy", Memcpy(std::size_t(pixels) * std::size_t(bytesPerPixel))});
  for (bool warm : {true, false})
    for (const TDecoder& d : all)
      benchmark::RegisterBenchmark((name + (warm ? " warm|" : " cold|") + d.Who).c_str(),
                                   TimeDecoder, path, d.Decode, warm, pixels)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
}
