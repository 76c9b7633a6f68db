#pragma once
// Console output plus, at the end, the ratio of each benchmark to its bare counterpart, so that
// figures are compared within one run on a shared, noisy machine. Three significant digits, so a
// small share (one business's wait against another's burst) still reads.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Pairs of (benchmark name prefix, bare benchmark name prefix).
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
      : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [mine, bare] : pairs_) {
      const double a = find(mine), b = find(bare);
      if (a > 0 && b > 0) std::printf("ratio %s / %s = %.3g\n", mine.c_str(), bare.c_str(), a / b);
    }
  }

 private:
  // With repetitions, the median of the runs; otherwise the one run.
  double find(const std::string& prefix) const {
    const std::string median = "_median";
    double first = 0;
    for (const auto& [name, time] : times_) {
      if (name.rfind(prefix, 0) != 0) continue;
      if (name.size() >= median.size() &&
          name.compare(name.size() - median.size(), median.size(), median) == 0) {
        return time;
      }
      if (first == 0) first = time;
    }
    return first;
  }

  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> times_;
};
