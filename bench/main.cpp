// The benchmarks' entry: Google Benchmark's usual console output, then a
// summary of the comparisons. A benchmark named "group|who" is compared with
// the one of its group named "group|ours"; the summary gives each one's time
// (the median when the runs were repeated) and how many times ours takes as
// long as it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {
constexpr const char* kOurs = "ours";

struct TEntry {
  std::string Who;
  double Time = 0;  // in the benchmark's own unit
  const char* Unit = "";
  bool Median = false;
};

class TSummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) Note(run);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (Groups.empty()) return;
    std::printf("\n%-28s %-16s %12s %10s\n", "comparison", "who", "time", "ours/this");
    for (const auto& [group, entries] : Groups) {
      double ours = 0;
      for (const TEntry& e : entries)
        if (e.Who == kOurs) ours = e.Time;
      for (const TEntry& e : entries)
        std::printf("%-28s %-16s %9.2f %-2s %10.2f\n", group.c_str(), e.Who.c_str(), e.Time,
                    e.Unit, e.Time > 0 ? ours / e.Time : 0.0);
    }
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
    TEntry entry{name.substr(colon + 1), run.GetAdjustedRealTime(),
                 benchmark::GetTimeUnitString(run.time_unit), median};
    for (TEntry& e : entries)
      if (e.Who == entry.Who) {
        // A median replaces the single runs it sums up.
        if (median || !e.Median) e = entry;
        return;
      }
    // Ours first, then the others in the order they came.
    entries.insert(entry.Who == kOurs ? entries.begin() : entries.end(), entry);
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
