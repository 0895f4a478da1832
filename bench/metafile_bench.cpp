// Playing the largest sample metafiles through the loader (read, convert,
// play onto white, packed DIB), beside libwmf's wmf2gd drawing the Windows
// metafile to a PNG as a whole process.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_files.h"
#include "imagelib/loader.h"

#ifdef QUORIN_METAFILES
namespace {
// test-031.emf holds about 1.5 MB of records; sample.wmf is the largest
// Windows metafile of the samples.
const std::string kLargestEmf = QUORIN_CORPUS_DIR "/emf/libemf2svg/test-031.emf";
const std::string kLargestWmf = QUORIN_CORPUS_DIR "/wmf/wmfemfviewer/sample.wmf";

const std::string& Sample(int which) { return which == 0 ? kLargestEmf : kLargestWmf; }

void BM_LoadImageFile_Metafile(benchmark::State& state) {
  const std::string& path = Sample(int(state.range(0)));
  for (auto _ : state) {
    HGLOBAL dib = LoadImageFile(path.c_str());
    if (!dib) {
      state.SkipWithError("sample metafile missing or not loaded");
      break;
    }
    GlobalFree(dib);
  }
}
// Argument: 0 = the largest enhanced metafile, 1 = the largest Windows metafile.
BENCHMARK(BM_LoadImageFile_Metafile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Wmf2gd(benchmark::State& state) {
  if (std::system("command -v wmf2gd >/dev/null 2>&1") != 0) {
    state.SkipWithError("wmf2gd (libwmf-bin) not installed");
    return;
  }
  const TBenchFile out(".png", [](const std::string&) { return true; });
  // wmf2gd reports its progress on stderr.
  const std::string command = "wmf2gd -o '" + out.Path + "' '" + kLargestWmf + "' 2>/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("wmf2gd failed");
}
BENCHMARK(BM_Wmf2gd)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
#endif
