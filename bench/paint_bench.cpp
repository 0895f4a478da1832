// Painting a 20000 x 20000 24-bit picture 1:1 onto a screen-sized device,
// as the colour picking window does on every repaint: the cost should follow
// the screen's pixels, not the picture's.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdint>
#include <cstring>

#include "platform/core/dib.h"
#include "platform/core/global_memory.h"
#include "platform/gdi/gdi.h"

namespace {
constexpr LONG kSide = 20000;
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

// A zero-filled packed DIB whose rows that reach the screen carry a pattern;
// the rest of its 1.2 GB is never touched.
HGLOBAL LargePicture() {
  const std::size_t stride = std::size_t(kSide) * 3;
  HGLOBAL block = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + stride * kSide);
  if (!block) return nullptr;
  auto* base = static_cast<BYTE*>(GlobalLock(block));
  *reinterpret_cast<BITMAPINFOHEADER*>(base) = {40, kSide, kSide, 1, 24, 0,
                                                DWORD(stride * kSide), 2953, 2953, 0, 0};
  BYTE* bits = base + sizeof(BITMAPINFOHEADER);
  for (LONG r = kSide - kScreenHeight; r < kSide; ++r)
    for (std::size_t i = 0; i < std::size_t(kScreenWidth) * 3; ++i)
      bits[std::size_t(r) * stride + i] = BYTE(i + r);
  GlobalUnlock(block);
  return block;
}

void BM_PaintLargePictureOnScreen(benchmark::State& state) {
  TDib dib(LargePicture(), AutoDelete);
  if (!dib.IsOK()) {
    state.SkipWithError("no memory for the picture");
    return;
  }
  QImage screen(kScreenWidth, kScreenHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    TDC dc(&screen);
    dc.SetDIBitsToDevice(RECT{0, 0, kSide, kSide}, POINT{0, 0}, dib);
  }
  benchmark::DoNotOptimize(screen.constBits());
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kScreenWidth * kScreenHeight);
}
BENCHMARK(BM_PaintLargePictureOnScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
