// verlado's copy engine against cp on the same files in the same run: one
// 1 GiB file, and 5 000 files of 4 KiB; verlado also over existing targets.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "verlado_app/copy_engine.h"

namespace fs = std::filesystem;

namespace {
const fs::path& Work() {
  static const fs::path dir = [] {
    fs::path d = fs::path(BenchTempDir()) / "verlado-bench";
    fs::remove_all(d);
    fs::create_directories(d / "small");
    return d;
  }();
  return dir;
}

void WriteFile(const fs::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> chunk(std::min<std::size_t>(size, 1 << 20));
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = char(i * 31 + i / 4096);
  for (std::size_t done = 0; done < size; done += chunk.size())
    out.write(chunk.data(), std::streamsize(std::min(chunk.size(), size - done)));
}

// The copy list for the case; the sources are made once.
std::string ListFor(bool big) {
  const fs::path list = Work() / (big ? "big.lst" : "small.lst");
  if (fs::exists(list)) return list;
  std::vector<TCopyInfo> entries;
  if (big) {
    WriteFile(Work() / "big.bin", std::size_t(1) << 30);
    entries.push_back({Work() / "big.bin", Work() / "out-verlado" / "big.bin", 0});
  } else {
    for (int i = 0; i < 5000; ++i) {
      std::string name = "f";
      name += std::to_string(i);
      WriteFile(Work() / "small" / name, 4096);
      entries.push_back({Work() / "small" / name, Work() / "out-verlado" / "small" / name, 0});
    }
  }
  WriteCopyListFile(list.c_str(), entries);
  return list;
}

// verlado's whole run, in this process. big: the 1 GiB file, else the
// small files; replace: every target exists already, so that each copy
// replaces a file.
void Verlado(benchmark::State& state, bool big, bool replace) {
  const std::string list = ListFor(big);
  auto copyAll = [&] {
    TCopyManager manager;
    manager.ReadCopyList(list.c_str());
    if (!manager.Run()) state.SkipWithError("copy failed");
  };
  if (replace) copyAll();
  for (auto _ : state) {
    copyAll();
    if (replace) continue;
    state.PauseTiming();
    fs::remove_all(Work() / "out-verlado");
    state.ResumeTiming();
  }
  fs::remove_all(Work() / "out-verlado");
}

// CPU time, user and system, of this process or of its finished children.
double CpuMilliseconds(int who) {
  struct rusage usage;
  getrusage(who, &usage);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// cp as a process, with options, into a fresh folder each time. Its CPU
// time (the shell's start included) goes into the CPU counter.
void Cp(benchmark::State& state, bool big, const std::string& options) {
  ListFor(big);
  const fs::path from = big ? Work() / "big.bin" : Work() / "small";
  const std::string command =
      "cp " + options + " " + from.string() + " " + (Work() / "out-cp").string() + "/";
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::create_directories(Work() / "out-cp");
    state.ResumeTiming();
    const double before = CpuMilliseconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    cpu += CpuMilliseconds(RUSAGE_CHILDREN) - before;
    state.PauseTiming();
    fs::remove_all(Work() / "out-cp");
    state.ResumeTiming();
  }
  state.counters[kCpuCounter] = cpu / double(state.iterations());
}

// Side by side per case; the summary compares within each.
const int kRegistered = [] {
  auto add = [](const std::string& name, auto fn, auto... args) {
    benchmark::RegisterBenchmark(name.c_str(), fn, args...)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  };
  add("copy 5000 x 4 KiB|ours", Verlado, false, false);
  add("copy 5000 x 4 KiB|cp -r --preserve", Cp, false, std::string("-r --preserve=mode,timestamps"));
  add("copy 5000 x 4 KiB|cp -r", Cp, false, std::string("-r"));
  add("copy 1 GiB|ours", Verlado, true, false);
  add("copy 1 GiB|cp --preserve", Cp, true, std::string("--preserve=mode,timestamps"));
  add("copy 1 GiB|cp", Cp, true, std::string());
  // Replacing existing targets flushes each new file before it takes the
  // old one's place; no peer does that.
  add("copy 5000 x 4 KiB replacing|ours", Verlado, false, true);
  add("copy 1 GiB replacing|ours", Verlado, true, true);
  return 0;
}();
}  // namespace
