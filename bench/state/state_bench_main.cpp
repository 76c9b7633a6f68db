// The business-state benchmarks: each file registers its own; the ratios printed at the end
// compare each with its bare counterpart measured in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "support/ratio_reporter.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // One pair (benchmark, bare counterpart) per benchmark of this program.
  const std::vector<std::pair<std::string, std::string>> pairs{
      {"BM_State_Startup", "BM_Bare_Startup"},
  };
  RatioReporter reporter(pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
