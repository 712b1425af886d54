// Every kept fuzz input (the seed corpus and every finding since) replayed through its target:
// a crash, a sanitizer report or a hang found once stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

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
    {"git_output", GitOutput},
    {"json_readers", JsonReaders},
    {"command_line", CommandLine},
    {"page", Page},
};

void PrintTo(const Target& t, std::ostream* os) {
  *os << t.name;
}

class Replay : public ::testing::TestWithParam<Target> {};

TEST_P(Replay, EveryKeptInputRunsCleanly) {
  const Target& t = GetParam();
  std::vector<fs::path> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path dir = fs::path(KESTROVA_SOURCE_DIR) / "fuzz" / kind / t.name;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file()) inputs.push_back(e.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no seed inputs for " << t.name;
  for (const fs::path& p : inputs) {
    SCOPED_TRACE(p.string());
    t.run(testing::ReadFile(p.string()));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrova::fuzz
