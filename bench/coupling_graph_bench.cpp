// Cost of laying out and drawing the coupled pairs for the page (Graphviz's dot, in the process).
#include <benchmark/benchmark.h>

#include "../tests/report/report_fixture.h"
#include "report/coupling_graph.h"

namespace {

using namespace kestrova;

// Pairs of the page fixture: files in six folders, chained two by two.
void BM_CouplingGraphSVG(benchmark::State& state) {
  const auto report = report::testing::fullReport(static_cast<int>(state.range(0)));
  const auto& pairs = *report.Results.at("temporal_coupling").Items.Get<std::vector<analyzer::CouplingItem>>();
  size_t bytes = 0;
  for (auto _ : state) {
    auto svg = report::CouplingGraphSVG(pairs);
    if (!svg) {
      state.SkipWithError(svg.error().Message().c_str());
      return;
    }
    bytes = svg->size();
    benchmark::DoNotOptimize(svg->data());
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CouplingGraphSVG)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// One file coupled with every other: the shape of a test helper that changes with each test.
void BM_CouplingGraphSVGHub(benchmark::State& state) {
  std::vector<analyzer::CouplingItem> pairs;
  for (int64_t i = 0; i < state.range(0); ++i) {
    pairs.push_back({"test/helper.rb", "test/cases/case_" + std::to_string(i) + "_test.rb", 5, 0.9});
  }
  for (auto _ : state) benchmark::DoNotOptimize(report::CouplingGraphSVG(pairs));
}
BENCHMARK(BM_CouplingGraphSVGHub)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
