// Peak memory of `quorin-cli trace` on 8-bit pictures of 16 and 200
// megapixels with one round object, measured as the child's high-water mark.
// Beside it the same for `quorin-cli info` (the picture loaded, nothing
// traced) and the goal: picture + mask + the points written + 1 MiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "tests/support/bmp_builder.h"

namespace {
constexpr double kMiB = 1024.0 * 1024.0;

// An 8-bit side x side BMP: a disc of index 1 on white (index 0), written
// row by row so that even the large one needs no copy in memory.
bool WriteDiscPicture(const std::string& path, int side) {
  BmpLayout layout{.width = side, .height = side, .bitCount = 8};
  layout.palette = {255, 255, 255, 0, 0, 0, 0, 0};
  layout.coloursUsed = 2;
  std::vector<std::uint8_t> header = BuildBmp(layout);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  const std::size_t stride = (std::size_t(side) + 3) / 4 * 4;
  std::vector<std::uint8_t> row(stride);
  const double r = side / 3.0, c = side / 2.0;
  for (int y = 0; y < side && ok; ++y) {
    for (int x = 0; x < side; ++x) row[std::size_t(x)] = std::hypot(x - c, y - c) < r ? 1 : 0;
    ok = std::fwrite(row.data(), 1, stride, out) == stride;
  }
  return std::fclose(out) == 0 && ok;
}

// Runs quorin-cli with the arguments, its output going to the file output;
// the child's peak resident memory in bytes, or -1 when it did not run
// cleanly. A plain fork, not posix_spawn: a child that shares our memory
// until its exec starts its high-water mark at ours, a forked one at the
// memory we hold right now.
double PeakOfRun(std::vector<std::string> args, const std::string& output) {
  args.insert(args.begin(), QUORIN_CLI);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int out = open(output.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(out, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out);
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return double(usage.ru_maxrss) * 1024.0;
}

// The point count from the "points=N" line of a trace's output.
long PointsWritten(const std::string& output) {
  long points = 0;
  if (std::FILE* in = std::fopen(output.c_str(), "r")) {
    if (std::fscanf(in, "points=%ld", &points) != 1) points = 0;
    std::fclose(in);
  }
  return points;
}

// Argument: the picture's size in megapixels.
void BM_TracePeakMemory(benchmark::State& state) {
  const int side = int(std::sqrt(double(state.range(0)) * 1e6));
  TBenchFile picture(".bmp", [side](const std::string& path) { return WriteDiscPicture(path, side); });
  auto empty = [](const std::string&) { return true; };
  TBenchFile contour(".QuorinDaten", empty), output(".txt", empty);
  if (picture.Path.empty() || contour.Path.empty() || output.Path.empty()) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  double trace = 0, info = 0;
  long points = 0;
  for (auto _ : state) {
    trace = PeakOfRun({"trace", picture.Path, "--key", "#ffffff", "-o", contour.Path}, output.Path);
    points = PointsWritten(output.Path);
    info = PeakOfRun({"info", picture.Path}, output.Path);
  }
  if (trace < 0 || info < 0) {
    state.SkipWithError("quorin-cli failed");
    return;
  }
  const double pixels = double(side) * side;
  const double image = 40 + 256 * 4 + double((side + 3) / 4 * 4) * side;
  const double goal = image + pixels + double(points) * 8 + kMiB;
  state.counters["peak_MiB"] = trace / kMiB;
  state.counters["info_MiB"] = info / kMiB;
  // What the program holds besides the picture: code, libraries, stacks.
  state.counters["process_MiB"] = (info - image) / kMiB;
  state.counters["goal_MiB"] = goal / kMiB;
  state.counters["peak/goal"] = trace / goal;
  state.counters["points"] = double(points);
}
BENCHMARK(BM_TracePeakMemory)->Arg(16)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
}  // namespace
