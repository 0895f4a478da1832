// Mask building and tracing on 16-megapixel pictures, each beside a plain
// memory pass over the same bytes as the baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "contour/contour_file.h"
#include "contour/outline.h"
#include "contour/tracer.h"
#include "platform/core/dib.h"
#include "platform/core/global_memory.h"

namespace {
constexpr LONG kSide = 4000;  // 16 megapixels

// A packed DIB of kSide x kSide with a disc of colour 1 on background 0
// (8 bits, table white/black) or black on white (24 bits).
HGLOBAL MakePicture(WORD bitCount) {
  const DWORD stride = ((kSide * bitCount + 31) / 32) * 4;
  const DWORD colours = bitCount == 8 ? 256 : 0;
  const std::size_t size = 40 + colours * 4 + std::size_t(stride) * kSide;
  HGLOBAL block = GlobalAlloc(GHND, size);
  auto* base = static_cast<BYTE*>(GlobalLock(block));
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(base);
  *h = {40, kSide, kSide, 1, bitCount, 0, stride * kSide, 2953, 2953, colours, 0};
  auto* table = reinterpret_cast<RGBQUAD*>(base + 40);
  if (colours) table[0] = {255, 255, 255, 0};
  BYTE* bits = base + 40 + colours * 4;
  const long r = kSide / 3, c = kSide / 2;
  for (LONG y = 0; y < kSide; ++y) {
    BYTE* row = bits + std::size_t(y) * stride;
    for (LONG x = 0; x < kSide; ++x) {
      bool inside = (x - c) * (x - c) + (y - c) * (y - c) < r * r;
      if (bitCount == 8) row[x] = inside ? 1 : 0;
      else std::memset(row + 3 * x, inside ? 0 : 255, 3);
    }
  }
  GlobalUnlock(block);
  return block;
}

void BM_BuildMask(benchmark::State& state) {
  TDib dib(MakePicture(WORD(state.range(0))), AutoDelete);
  std::vector<BYTE> mask(std::size_t(kSide) * kSide);
  for (auto _ : state) {
    BuildContourMask(dib, RGB(255, 255, 255), mask.data());
    benchmark::DoNotOptimize(mask.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dib.BitsSize()));
}
// Named "case|who" for the summary of the comparisons.
BENCHMARK(BM_BuildMask)->Name("mask 24-bit|ours")->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMask)->Name("mask 8-bit|ours")->Arg(8)->Unit(benchmark::kMillisecond);

// Baseline: read the same pixel bytes and write one byte per pixel.
void BM_MemoryPass(benchmark::State& state) {
  TDib dib(MakePicture(WORD(state.range(0))), AutoDelete);
  std::vector<BYTE> mask(std::size_t(kSide) * kSide);
  const std::size_t bytesPerPixel = std::size_t(state.range(0)) / 8;
  for (auto _ : state) {
    const BYTE* bits = dib.GetBits();
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = bits[i * bytesPerPixel];
    benchmark::DoNotOptimize(mask.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dib.BitsSize()));
}
BENCHMARK(BM_MemoryPass)->Name("mask 24-bit|memory pass")->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryPass)->Name("mask 8-bit|memory pass")->Arg(8)->Unit(benchmark::kMillisecond);

std::vector<BYTE> BlobMask() {
  TDib dib(MakePicture(8), AutoDelete);
  std::vector<BYTE> mask(std::size_t(kSide) * kSide);
  BuildContourMask(dib, RGB(255, 255, 255), mask.data());
  return mask;
}

void BM_TraceBlob(benchmark::State& state) {
  std::vector<BYTE> mask = BlobMask();
  // Lazily zeroed, as the programs allocate it: only written points cost.
  HGLOBAL polygon = GlobalAlloc(GHND, mask.size() * sizeof(POINT));
  auto* points = static_cast<POINT*>(GlobalLock(polygon));
  int n = 0;
  for (auto _ : state) {
    n = TraceContour(kSide, kSide, mask.data(), points);
    benchmark::DoNotOptimize(n);
  }
  state.counters["points"] = n;
  GlobalUnlock(polygon);
  GlobalFree(polygon);
}
BENCHMARK(BM_TraceBlob)->Name("trace blob|ours")->Unit(benchmark::kMillisecond);

// The largest of many objects: the disc among a speck in every 8 x 8 cell
// around it, each speck an object of its own to visit and measure. Each
// round starts from a fresh copy of the mask (the search marks it), so
// the copy's memory pass is part of the time.
void BM_LargestObject(benchmark::State& state) {
  const std::vector<BYTE> blob = BlobMask();
  std::vector<BYTE> specks = blob;
  for (LONG y = 0; y < kSide; y += 8)
    for (LONG x = 0; x < kSide; x += 8) specks[std::size_t(y) * kSide + std::size_t(x)] = 1;
  std::vector<BYTE> mask(specks.size());
  for (auto _ : state) {
    std::memcpy(mask.data(), specks.data(), mask.size());
    benchmark::DoNotOptimize(LargestObjectStart(kSide, kSide, mask.data()));
  }
}
BENCHMARK(BM_LargestObject)->Unit(benchmark::kMillisecond);

// Baseline for the trace: one pass over the mask, as the start scan makes.
void BM_MaskScan(benchmark::State& state) {
  std::vector<BYTE> mask(std::size_t(kSide) * kSide, 0);
  for (auto _ : state) {
    std::size_t sum = 0;
    for (BYTE b : mask) sum += b;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_MaskScan)->Name("trace blob|mask scan")->Unit(benchmark::kMillisecond);
}  // namespace
