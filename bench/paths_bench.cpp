// Cost of the path patterns over a repository's worth of paths: ordinary --include and --exclude
// patterns, and patterns of many '*' on names that fail late (a "*?" pair per argument step).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "history/scope.h"

namespace {

using namespace kestrova;

// 2,000 paths shaped like a Python project's: a few top folders, vendored packages, tests, docs.
std::vector<std::string> samplePaths() {
  const std::vector<std::string> folders = {"src/pip/_internal/",
                                            "src/pip/_internal/operations/install/",
                                            "src/pip/_vendor/rich/",
                                            "src/pip/_vendor/urllib3/contrib/",
                                            "tests/unit/",
                                            "tests/functional/",
                                            "docs/html/reference/",
                                            "news/",
                                            ""};
  const std::vector<std::string> suffixes = {".py", ".py", ".py", ".txt", ".rst", ".toml", ".cfg", ""};
  std::vector<std::string> out;
  for (int i = 0; i < 2000; ++i) {
    const std::string& folder = folders[static_cast<size_t>(i) % folders.size()];
    const std::string& suffix = suffixes[static_cast<size_t>(i / 7) % suffixes.size()];
    out.push_back(folder + "module_name_" + std::to_string(i) + suffix);
  }
  return out;
}

history::PathPattern pattern(const std::string& text) {
  return *history::PathPattern::Parse(text);
}

void run(benchmark::State& state, const history::PathFilter& f) {
  const auto paths = samplePaths();
  for (auto _ : state) {
    size_t passed = 0;
    for (const std::string& p : paths) passed += f.Passes(p) ? 1 : 0;
    benchmark::DoNotOptimize(passed);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(paths.size()));
}

// --include 'src/**' --exclude '*.txt' --exclude 'tests/' --exclude '**/_vendor/**'
void BM_OrdinaryPatterns(benchmark::State& state) {
  run(state, history::PathFilter(std::nullopt, {pattern("src/**")},
                                 {pattern("*.txt"), pattern("tests/"), pattern("**/_vendor/**")}));
}
BENCHMARK(BM_OrdinaryPatterns)->Unit(benchmark::kMicrosecond);

// --exclude '*?*?…*?x' with state.range(0) pairs: no name holds an 'x' after its first byte.
void BM_StarPairs(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text += "*?";
  run(state, history::PathFilter(std::nullopt, {}, {pattern(text + "x")}));
}
BENCHMARK(BM_StarPairs)->Arg(3)->Arg(5)->Arg(7)->Unit(benchmark::kMillisecond);

// --exclude '**/**/…/x' of state.range(0) bytes.
void BM_FolderStars(benchmark::State& state) {
  std::string text;
  while (static_cast<int64_t>(text.size()) + 4 <= state.range(0)) text += "**/";
  run(state, history::PathFilter(std::nullopt, {}, {pattern(text + "x")}));
}
BENCHMARK(BM_FolderStars)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
