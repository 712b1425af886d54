#pragma once
// One analysis of the registry on a repository, as a run computes it, on a history of its own read
// through g as it is. Header-only: only tests that link the analyzer include it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "history/git_history.h"

namespace kestrova::testing {

inline Expected<analyzer::Result> RunAnalysis(std::string_view name, const Context& ctx, const git::Git& g,
                                              int64_t months, int64_t maxResults, int64_t costPerDevDayCents,
                                              const std::vector<std::string>& extensions) {
  const history::GitHistory history(ctx, g, months, extensions);
  return analyzer::FindAnalysis(name)->Run(
      analyzer::RunInputs{ctx, history, months, maxResults, costPerDevDayCents, extensions});
}

}  // namespace kestrova::testing
