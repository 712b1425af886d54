// Cost of producing the standalone page in memory for a report with full 50-row tables.
#include <benchmark/benchmark.h>

#include "../tests/report/report_fixture.h"
#include "narrative/narrative.h"
#include "report/fonts.h"
#include "report/html.h"

namespace {

using namespace kestrova;

void BM_RenderHTML(benchmark::State& state) {
  const auto report = report::testing::fullReport(static_cast<int>(state.range(0)));
  const auto sections = narrative::Build(report);
  // Start-up runs before the timing loop, so its cost stays out of the measured time, and a
  // failure skips the benchmark instead of timing pages that can't be built.
  if (!report::Init()) {
    state.SkipWithError("report start-up failed");
    return;
  }
  // Declared outside the loop because the counters below need the size of the last page rendered.
  size_t bytes = 0;
  for (auto _ : state) {
    auto page = report::RenderHTML(sections, "/home/dev/acme-platform", "0.4.0", report);
    if (!page) {
      // After SkipWithError the loop has to be left at once, hence the return.
      state.SkipWithError(page.error().Message().c_str());
      return;
    }
    bytes = page->size();
    benchmark::DoNotOptimize(page->data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  // Multiplies the last page's size by the iteration count, which relies on the same inputs giving
  // a page of the same size each time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RenderHTML)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_NarrativeBuild(benchmark::State& state) {
  const auto report = report::testing::fullReport(50);
  for (auto _ : state) benchmark::DoNotOptimize(narrative::Build(report));
}
BENCHMARK(BM_NarrativeBuild)->Unit(benchmark::kMicrosecond);

// Start-up work, once per process: base64 of the four fonts.
void BM_BuildFontFaceCSS(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(report::buildFontFaceCSS());
}
BENCHMARK(BM_BuildFontFaceCSS)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
