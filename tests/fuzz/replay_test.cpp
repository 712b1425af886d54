// Every kept fuzz input replayed through its target: the seed corpus and every finding since
// (fuzz/corpus, fuzz/regressions) must run cleanly, so that a crash, a sanitizer report or a broken
// promise found once stays fixed. A finding reported and not fixed yet (fuzz/open) must still end
// in its report; once it no longer does, the fault is gone and the input moves to fuzz/regressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "check.h"
#include "support/repo.h"
#include "targets.h"

namespace kestrova::fuzz {
namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  std::function<void(std::string_view)> run;
};

const Target kTargets[] = {
    {"git_output", GitOutput},           {"json_readers", JsonReaders},
    {"command_line", CommandLine},       {"page", Page},
    {"path_match", PathMatch},           {"check_attr", CheckAttr},
    {"mailmap_listing", MailmapListing}, {"baseline_report", BaselineReport},
    {"history_cache", HistoryCacheFile}, {"policy_file", PolicyFile},
};

void PrintTo(const Target& t, std::ostream* os) {
  *os << t.name;
}

std::vector<fs::path> Inputs(const Target& t, std::initializer_list<const char*> kinds) {
  std::vector<fs::path> inputs;
  for (const char* kind : kinds) {
    const fs::path dir = fs::path(KESTROVA_SOURCE_DIR) / "fuzz" / kind / t.name;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file() && e.path().filename() != "README.md") inputs.push_back(e.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

class Replay : public ::testing::TestWithParam<Target> {};

TEST_P(Replay, EveryKeptInputRunsCleanly) {
  const Target& t = GetParam();
  const std::vector<fs::path> inputs = Inputs(t, {"corpus", "regressions"});
  ASSERT_FALSE(inputs.empty()) << "no seed inputs for " << t.name;
  for (const fs::path& p : inputs) {
    SCOPED_TRACE(p.string());
    t.run(testing::ReadFile(p.string()));
  }
}

TEST_P(Replay, EveryOpenFindingStillEndsInItsReport) {
  const Target& t = GetParam();
  for (const fs::path& p : Inputs(t, {"open"})) {
    SCOPED_TRACE(p.string());
    const std::string input = testing::ReadFile(p.string());
    EXPECT_DEATH(t.run(input), std::string(kFindingPrefix)) << "fixed? move it to fuzz/regressions/" << t.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrova::fuzz
