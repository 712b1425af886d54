/*
 * Turns one reading of a repository's history into a handful of figures. gatherRepoStats makes a
 * single Repository() call, copies the counts and passes the first commit time and the file list
 * to the two other public functions. Those can be called alone: they run no git and keep no state,
 * and read the clock only when no end time is given.
 */
#include "cli/repostats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "platform/format.h"

namespace kestrova::cli {

namespace {

// Takes the extension in lower case, as detectPrimaryLanguage passes it. Labelling comes after
// counting, so js and jsx compete as separate extensions though both read JavaScript.
std::string languageLabel(const std::string& ext) {
  if (ext == "go") return "Go";
  if (ext == "js" || ext == "cjs" || ext == "mjs" || ext == "jsx") return "JavaScript";
  if (ext == "ts" || ext == "tsx") return "TypeScript";
  if (ext == "py") return "Python";
  if (ext == "rb") return "Ruby";
  if (ext == "php") return "PHP";
  return platform::ToUpperASCII(ext);
}

}  // namespace

int64_t repoAgeDays(const std::optional<int64_t>& firstCommitTime, std::optional<int64_t> at) {
  if (!firstCommitTime) return 0;
  const auto nowNs =
      at ? *at * 1000000000
         : std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count();
  // Works in doubles: 3.6e12 nanoseconds make an hour. A first commit 36 hours back gives 36 / 24
  // = 1.5, cut to 1 day.
  const double hours = (static_cast<double>(nowNs) - static_cast<double>(*firstCommitTime) * 1e9) / 3.6e12;
  const double days = std::trunc(hours / 24);
  if (!(days > 0)) return 0;
  return static_cast<int64_t>(days);
}

std::string detectPrimaryLanguage(const std::vector<std::string>& paths) {
  std::unordered_map<std::string, int64_t> counts;
  for (const std::string& p : paths) {
    const size_t sep = p.find_last_of("/\\");
    const std::string_view elem = sep == std::string::npos ? std::string_view(p) : std::string_view(p).substr(sep + 1);
    const size_t dot = elem.rfind('.');
    // The dot is sought in the last path element alone: src.d/Makefile has no extension,
    // .gitignore counts as gitignore, and a name ending in a dot is skipped below.
    if (dot == std::string_view::npos) continue;
    std::string ext = platform::ToLowerASCII(elem.substr(dot + 1));
    if (ext.empty()) continue;
    ++counts[ext];
  }
  if (counts.empty()) return "unknown";
  std::vector<std::pair<std::string, int64_t>> kv(counts.begin(), counts.end());
  // Comparing the names on equal counts makes the order total, so the map's unspecified iteration
  // order can't change the result.
  std::stable_sort(kv.begin(), kv.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  return languageLabel(kv.front().first);
}

Expected<RepoStats> gatherRepoStats(const history::History& history, std::optional<int64_t> at) {
  auto repo = history.Repository();
  RETURN_IF_ERROR(repo);
  RepoStats s;
  s.Files = static_cast<int64_t>(repo->Files.size());
  s.Commits = repo->Commits;
  s.Authors = repo->Authors;
  s.AgeDays = repoAgeDays(repo->FirstCommitTime, at);
  s.PrimaryLanguage = detectPrimaryLanguage(repo->Files);
  return s;
}

}  // namespace kestrova::cli
