/*
 * Finds pairs of files that tend to change in the same commits. AnalyzeTemporalCoupling removes
 * repeated paths from each commit, drops the oversized ones, and counts commits per file and per
 * pair. Only after the last commit are the ratios worked out, since they need the final counts.
 * Pairs below the limits, and a file with its own test if the rules say so, are left out before
 * the rest is ranked and capped.
 */
#include "analyses/temporal_coupling/temporal_coupling.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"
#include "history/history.h"

namespace kestrova::analyzer {
namespace {

// std::unique removes only neighbouring repeats, so the sort must come first. The sorted order
// also puts the smaller path first in each pair.
std::vector<std::string> uniqueSortedStrings(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

// A file's name without its extensions, and whether a test mark was taken off it.
struct TestName {
  std::string_view Stem;
  bool Test = false;
};

TestName testNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The search starts at the second character, so a leading dot belongs to the name: ".env.test"
  // gives the stem ".env".
  const size_t dot = name.find('.', 1);
  std::string_view rest = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  name = name.substr(0, dot);
  for (std::string_view mark : {".test.", ".spec."}) {
    if (rest.starts_with(mark)) return {name, true};
  }
  for (std::string_view prefix : {"test_"}) {
    // The length test keeps a name that is nothing but the mark from yielding an empty stem.
    if (name.size() > prefix.size() && name.starts_with(prefix)) return {name.substr(prefix.size()), true};
  }
  for (std::string_view suffix : {"_test", "_spec", "Tests", "Test", "Spec"}) {
    if (name.size() > suffix.size() && name.ends_with(suffix))
      return {name.substr(0, name.size() - suffix.size()), true};
  }
  return {name, false};
}

}  // namespace

bool IsOwnTestPair(std::string_view a, std::string_view b) {
  const TestName x = testNameOf(a), y = testNameOf(b);
  // Exactly one side must be a test. Folders and extensions are ignored, so src/parser.cc matches
  // tests/parser_test.py, but parser.h and parser.cc do not match.
  return x.Test != y.Test && !x.Stem.empty() && x.Stem == y.Stem;
}

Expected<Result> AnalyzeTemporalCoupling(const RunInputs& in) {
  Stopwatch sw;
  const history::Judging judging = history::JudgingOf(in.Rules);
  auto groups = in.Repo.CommitGroups(judging);
  RETURN_IF_ERROR(groups);
  auto mechanical = in.Repo.MechanicalCommits(judging);
  RETURN_IF_ERROR(mechanical);
  const policy::Coupling& rules = in.Rules.Coupling;

  // Files are interned to ids and a pair is keyed by its two ids, so no byte inside a path can
  // confuse one pair with another.
  std::unordered_map<std::string, uint32_t> fileIds;
  // Pointers to the map's keys stay valid when it grows, because rehashing does not move its
  // elements.
  std::vector<const std::string*> filePaths;
  std::vector<int64_t> fileCounts;
  struct pairCount {
    uint32_t a;  // id of the smaller path
    uint32_t b;  // id of the larger path
    int64_t shared;
  };
  std::unordered_map<uint64_t, size_t> pairIndex;
  std::vector<pairCount> pairs;  // in order of first occurrence
  int64_t skipped = 0;

  std::vector<uint32_t> ids;
  for (std::vector<std::string>& group : *groups) {
    std::vector<std::string> files = uniqueSortedStrings(std::move(group));
    // Commits touching this many of the files read are bulk edits (renames, formatting), not coupling.
    if (static_cast<int64_t>(files.size()) > rules.MaxFiles) {
      ++skipped;
      continue;
    }
    ids.clear();
    for (std::string& f : files) {
      auto [it, inserted] = fileIds.try_emplace(std::move(f), static_cast<uint32_t>(filePaths.size()));
      if (inserted) {
        filePaths.push_back(&it->first);
        fileCounts.push_back(0);
      }
      ++fileCounts[it->second];
      ids.push_back(it->second);
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      for (size_t j = i + 1; j < ids.size(); ++j) {
        // The first id fills the upper 32 bits. Ids follow path order within the commit, so a pair
        // gets the same key each time.
        uint64_t key = (static_cast<uint64_t>(ids[i]) << 32) | ids[j];
        auto [it, inserted] = pairIndex.try_emplace(key, pairs.size());
        if (inserted) pairs.push_back({ids[i], ids[j], 0});
        ++pairs[it->second].shared;
      }
    }
  }

  std::vector<CouplingItem> items;
  int64_t ownTests = 0;
  for (const pairCount& p : pairs) {
    if (p.shared < rules.MinSharedCommits) continue;
    // Shared commits are in both counts, so they are subtracted once: 8 + 10 - 6 = 12.
    int64_t unionCount = fileCounts[p.a] + fileCounts[p.b] - p.shared;
    if (unionCount <= 0) continue;
    // Rounding comes before the comparison, so 0.49996 becomes 0.5 and passes a limit of 0.5.
    double ratio = roundTo(static_cast<double>(p.shared) / static_cast<double>(unionCount), 4);
    if (ratio < rules.Ratio) continue;
    // Tested last, so ownTests counts only pairs that would otherwise be reported.
    if (rules.SkipOwnTests && IsOwnTestPair(*filePaths[p.a], *filePaths[p.b])) {
      ++ownTests;
      continue;
    }
    items.push_back({*filePaths[p.a], *filePaths[p.b], p.shared, ratio});
  }
  // Equal ratios keep the order in which the pairs first occurred (newest commit first).
  const int64_t found = RankAndCap(items, &CouplingItem::CouplingRatio, in.MaxResults);

  Result r;
  r.Name = name::TemporalCoupling;
  r.Summary = {{"commits_analyzed", static_cast<int64_t>(groups->size())},
               {"pairs_above_threshold", found},
               {"coupling_threshold", rules.Ratio},
               {"min_shared_commits", rules.MinSharedCommits}};
  if (skipped > 0) r.Summary.emplace("mass_change_commits_skipped", skipped);
  if (judging.LeavesOutCommits()) r.Summary.emplace(std::string(history::kMechanicalCommitsKey), *mechanical);
  if (rules.SkipOwnTests) r.Summary.emplace("own_test_pairs_left_out", ownTests);
  r.Items = std::move(items);
  r.Found = found;
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
