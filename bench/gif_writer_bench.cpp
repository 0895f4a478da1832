// Writing GIFs and reducing true colour to a palette, 16 megapixels each:
// the GIF writer against giflib's EGifPutLine path (in process), and the
// NeuQuant reduction (one sample in ten) against ImageMagick's
// `convert IN -colors 256 OUT.gif` and our own command line, whole processes.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_files.h"
#include "colour/colour_depth.h"
#include "imagelib/bmp.h"
#include "imagelib/gif.h"
#include "platform/core/dib.h"
#include "platform/core/lowio.h"

namespace {
constexpr int kSide = 4096;  // 4096 x 4096 = 16.8 megapixels

// A photo-like true-colour picture: smooth shading in each channel, soft
// edges, grain and a few flat patches.
HGLOBAL TrueColourPicture() {
  const DWORD stride = RowStride(kSide, 24);
  HGLOBAL dib = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + std::size_t(stride) * kSide);
  auto* block = static_cast<BYTE*>(GlobalLock(dib));
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(block);
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = h->biHeight = kSide;
  h->biPlanes = 1;
  h->biBitCount = 24;
  unsigned grain = 12345;
  for (int y = 0; y < kSide; ++y) {
    BYTE* row = block + sizeof(BITMAPINFOHEADER) + std::size_t(y) * stride;
    for (int x = 0; x < kSide; ++x, row += 3) {
      grain = grain * 1103515245u + 12345u;
      double noise = double((grain >> 16) % 7) - 3;
      double base = 110 + 70 * std::sin(x / 230.0) * std::cos(y / 170.0);
      bool patch = (x / 512 + y / 512) % 5 == 0;
      row[0] = BYTE(std::clamp(patch ? 40.0 : base + 50 * std::sin(y / 300.0) + noise, 0.0, 255.0));
      row[1] = BYTE(std::clamp(patch ? 180.0 : base + 30 * std::cos((x + y) / 400.0) + noise, 0.0, 255.0));
      row[2] = BYTE(std::clamp(patch ? 220.0 : base + 60 * std::sin((x - y) / 350.0) + noise, 0.0, 255.0));
    }
  }
  GlobalUnlock(dib);
  return dib;
}

HGLOBAL Picture24() {
  static const HGLOBAL dib = TrueColourPicture();
  return dib;
}

// The frame the writers compress: the picture in 256 trained colours.
HGLOBAL Frame8() {
  static const HGLOBAL dib = ReduceToPalette(Picture24(), 256, 8, kDefaultSampleFactor);
  return dib;
}

const std::string& Picture24Bmp() {
  static const TBenchFile file(".bmp", [](const std::string& name) {
    TFileHandle out(_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC));
    return out.IsOpen() && _TDIB().WriteDIB(out.Get(), Picture24()) == kOk;
  });
  return file.Path;
}

void SetPixels(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}

void BM_GifWrite16MP_TGIF(benchmark::State& state) {
  TBenchFile out(".gif", [](const std::string&) { return true; });
  const HGLOBAL frame = Frame8();  // made before the clock runs
  for (auto _ : state) {
    TFileHandle file(_open(out.Path.c_str(), _O_WRONLY | _O_TRUNC));
    if (TGIF().WriteDIB(file.Get(), frame) != kOk) state.SkipWithError("write failed");
  }
  SetPixels(state);
  std::error_code ignored;
  state.counters["file_bytes"] = double(std::filesystem::file_size(out.Path, ignored));
}
BENCHMARK(BM_GifWrite16MP_TGIF)->Unit(benchmark::kMillisecond);

// giflib writing the same indices and table, a row at a time.
bool GiflibWrite(const std::string& path, const TDib& frame) {
  std::vector<GifColorType> colours(256);
  const RGBQUAD* table = frame.GetColors();
  for (int i = 0; i < 256; ++i)
    colours[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue};
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  bool ok = gif && EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr) == GIF_OK;
  const DWORD stride = RowStride(kSide, 8);
  for (int y = 0; ok && y < kSide; ++y)
    ok = EGifPutLine(gif, frame.GetBits() + std::size_t(kSide - 1 - y) * stride, kSide) == GIF_OK;
  if (gif && EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  return ok;
}

void BM_GifWrite16MP_Giflib(benchmark::State& state) {
  TBenchFile out(".gif", [](const std::string&) { return true; });
  TDib frame(Frame8(), NoAutoDelete);
  for (auto _ : state)
    if (!GiflibWrite(out.Path, frame)) state.SkipWithError("giflib failed");
  SetPixels(state);
}
BENCHMARK(BM_GifWrite16MP_Giflib)->Unit(benchmark::kMillisecond);

void BM_Reduce16MP_ReduceToPalette(benchmark::State& state) {
  const HGLOBAL picture = Picture24();
  for (auto _ : state) {
    HGLOBAL reduced = ReduceToPalette(picture, 256, 8, kDefaultSampleFactor);
    if (!reduced) state.SkipWithError("reduction failed");
    GlobalFree(reduced);
  }
  SetPixels(state);
}
BENCHMARK(BM_Reduce16MP_ReduceToPalette)->Unit(benchmark::kMillisecond);

// A whole process from the BMP file to a GIF file.
void TimeCommand(benchmark::State& state, const std::string& program, const std::string& args) {
  if (std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) != 0) {
    state.SkipWithError((program + " not found").c_str());
    return;
  }
  if (Picture24Bmp().empty()) {
    state.SkipWithError("no input file");
    return;
  }
  TBenchFile out(".gif", [](const std::string&) { return true; });
  const std::string command = program + " " + args + " '" + out.Path + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("command failed");
  SetPixels(state);
}

void BM_Reduce16MP_QuorinCli(benchmark::State& state) {
  TimeCommand(state, QUORIN_CLI, "reduce '" + Picture24Bmp() + "'");
}
BENCHMARK(BM_Reduce16MP_QuorinCli)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Reduce16MP_ImageMagick(benchmark::State& state) {
  TimeCommand(state, "convert", "'" + Picture24Bmp() + "' -colors 256");
}
BENCHMARK(BM_Reduce16MP_ImageMagick)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
