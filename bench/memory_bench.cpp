// The first touch of fresh memory against rewriting memory already touched:
// what every load of a large picture pays once per page. A global block as
// the readers get it, beside a block from the C heap of the same size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/core/global_memory.h"

namespace {
constexpr std::size_t kBytes = std::size_t(4096) * 4096 * 3;  // a 16 MP 24-bit picture

void Touch(void* data) {
  std::memset(data, 0x5A, kBytes);
  benchmark::DoNotOptimize(data);
  benchmark::ClobberMemory();
}

void Count(benchmark::State& state) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

// Cold: a fresh zero-filled global block each time, as each load gets.
void BM_GlobalBlockFirstTouch(benchmark::State& state) {
  for (auto _ : state) {
    HGLOBAL block = GlobalAlloc(GHND, kBytes);
    Touch(GlobalLock(block));
    GlobalFree(block);
  }
  Count(state);
}
BENCHMARK(BM_GlobalBlockFirstTouch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same from calloc, on the system's small pages.
void BM_HeapBlockFirstTouch(benchmark::State& state) {
  for (auto _ : state) {
    void* data = std::calloc(kBytes, 1);
    Touch(data);
    std::free(data);
  }
  Count(state);
}
BENCHMARK(BM_HeapBlockFirstTouch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Warm: one global block written again and again.
void BM_GlobalBlockRewrite(benchmark::State& state) {
  HGLOBAL block = GlobalAlloc(GHND, kBytes);
  void* data = GlobalLock(block);
  for (auto _ : state) Touch(data);
  GlobalFree(block);
  Count(state);
}
BENCHMARK(BM_GlobalBlockRewrite)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
