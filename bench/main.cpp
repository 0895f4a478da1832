// The benchmarks' entry: Google Benchmark's usual console output, then a
// summary of the comparisons. A benchmark named "group|who" is compared with
// the one of its group named "group|ours"; the summary gives each one's
// time and CPU time (the medians when the runs were repeated) and how many
// times ours takes as long as it. On a machine shared with other work the
// CPU times are the steadier measure. A benchmark whose work runs in other
// processes gives their CPU time per iteration in a counter, kCpuCounter.
// Pictures loaded both warm and cold ("X warm|who", "X cold|who") get a
// last table: our cold load against our warm one and the fastest peer's cold.
#include <benchmark/benchmark.h>

#include "bench/bench_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
constexpr const char* kOurs = "ours";
constexpr const char* kFloor = "memcpy";
constexpr const char* kCold = " cold";
constexpr const char* kWarm = " warm";

struct TEntry {
  std::string Who;
  double Time = 0;  // milliseconds
  double Cpu = 0;   // milliseconds
  bool Median = false;
};

double Milliseconds(double time, benchmark::TimeUnit unit) {
  return time * 1e3 / benchmark::GetTimeUnitMultiplier(unit);
}

class TSummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) Note(run);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (Groups.empty()) return;
    std::printf("\n%-28s %-18s %10s %10s %10s %10s\n", "comparison", "who", "time ms",
                "ours/this", "cpu ms", "ours/this");
    auto ratio = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : 0.0; };
    for (const auto& [group, entries] : Groups) {
      const TEntry* ours = Find(group, kOurs);
      for (const TEntry& e : entries)
        std::printf("%-28s %-18s %10.2f %10.2f %10.2f %10.2f\n", group.c_str(), e.Who.c_str(),
                    e.Time, ours ? ratio(ours->Time, e.Time) : 0.0, e.Cpu,
                    ours ? ratio(ours->Cpu, e.Cpu) : 0.0);
    }
    PrintColdAndWarm();
  }

 private:
  void Note(const Run& run) {
    const std::string& name = run.run_name.function_name;
    const std::size_t colon = name.find('|');
    const bool median = run.run_type == Run::RT_Aggregate;
    if (colon == std::string::npos || run.error_occurred ||
        (median && run.aggregate_name != "median"))
      return;
    const std::string group = name.substr(0, colon);
    std::vector<TEntry>& entries = Groups[group];
    const auto cpu = run.counters.find(kCpuCounter);
    TEntry entry{name.substr(colon + 1), Milliseconds(run.GetAdjustedRealTime(), run.time_unit),
                 cpu != run.counters.end() ? double(cpu->second)
                                           : Milliseconds(run.GetAdjustedCPUTime(), run.time_unit),
                 median};
    for (TEntry& e : entries)
      if (e.Who == entry.Who) {
        // A median replaces the single runs it sums up.
        if (median || !e.Median) e = entry;
        return;
      }
    // Ours first, then the others in the order they came.
    entries.insert(entry.Who == kOurs ? entries.begin() : entries.end(), entry);
  }

  // The entry of who in the group, or null.
  const TEntry* Find(const std::string& group, const std::string& who) const {
    const auto found = Groups.find(group);
    if (found == Groups.end()) return nullptr;
    for (const TEntry& e : found->second)
      if (e.Who == who) return &e;
    return nullptr;
  }

  // For each picture measured both ways ("X cold" and "X warm"), in CPU
  // time: ours cold against ours warm, and ours cold against the fastest
  // peer's cold load (the memcpy floor is no peer).
  void PrintColdAndWarm() const {
    bool header = false;
    for (const auto& [group, entries] : Groups) {
      const std::size_t cut = group.size() - std::min(group.size(), std::strlen(kCold));
      if (group.compare(cut, std::string::npos, kCold) != 0) continue;
      const std::string picture = group.substr(0, cut);
      const TEntry* cold = Find(group, kOurs);
      const TEntry* warm = Find(picture + kWarm, kOurs);
      if (!cold || !warm) continue;
      const TEntry* peer = nullptr;
      for (const TEntry& e : entries)
        if (e.Who != kOurs && e.Who != kFloor && (!peer || e.Cpu < peer->Cpu)) peer = &e;
      if (!header) {
        std::printf("\n%-20s %10s %10s %10s %-14s %10s %10s\n", "cpu ms", "ours cold",
                    "ours warm", "cold/warm", "fastest peer", "its cold", "ours/it");
        header = true;
      }
      std::printf("%-20s %10.2f %10.2f %10.2f ", picture.c_str(), cold->Cpu, warm->Cpu,
                  warm->Cpu > 0 ? cold->Cpu / warm->Cpu : 0.0);
      if (peer && peer->Cpu > 0)
        std::printf("%-14s %10.2f %10.2f\n", peer->Who.c_str(), peer->Cpu, cold->Cpu / peer->Cpu);
      else
        std::printf("%-14s %10s %10s\n", "-", "-", "-");  // nothing else reads this format
    }
  }

  std::map<std::string, std::vector<TEntry>> Groups;
};
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TSummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
