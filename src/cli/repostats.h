#pragma once
// The five repository facts the hub payload needs and no analysis computes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history.h"
#include "platform/error.h"

namespace kestrova::cli {

struct RepoStats {
  int64_t Commits = 0;
  int64_t Files = 0;
  int64_t Authors = 0;
  int64_t AgeDays = 0;
  std::string PrimaryLanguage;
};

// Tracked files, commits on HEAD, author identities over all refs, age and language, in this
// order, read from the whole repository whatever the run's scope; the first failure is returned
// unchanged. The age is counted to `at` (--as-of, seconds since 1970), or to now.
Expected<RepoStats> gatherRepoStats(const history::History& history, std::optional<int64_t> at = std::nullopt);

// Whole days since the author time of the first commit git lists in reverse order, to `at` or now;
// 0 without commits or for a first commit later than that.
int64_t repoAgeDays(const std::optional<int64_t>& firstCommitTime, std::optional<int64_t> at = std::nullopt);

// The label of the most common file extension ("Go", "Python", "MD", ...), "unknown" when no file
// has one. Ties go to the extension that sorts first.
std::string detectPrimaryLanguage(const std::vector<std::string>& paths);

}  // namespace kestrova::cli
