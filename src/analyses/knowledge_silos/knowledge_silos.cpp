#include "analyses/knowledge_silos/knowledge_silos.h"

#include <algorithm>
#include <unordered_map>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"

namespace kestrova::analyzer {

namespace {

constexpr double concentrationThreshold = 0.7;
constexpr int64_t minCommits = 3;

struct fileContributors {
  std::unordered_map<std::string, int64_t> counts;
  std::vector<std::string> order;  // first appearance in the log
};

struct fileIndex {
  std::unordered_map<std::string, fileContributors> files;
  std::vector<std::string> paths;  // first appearance: most recently changed first
};

fileIndex buildFileAuthorIndex(std::vector<git::AuthoredPaths>& blocks) {
  fileIndex idx;
  for (git::AuthoredPaths& block : blocks) {
    if (block.Author.empty()) continue;
    for (std::string& path : block.Paths) {
      auto [it, newPath] = idx.files.try_emplace(path);
      if (newPath) idx.paths.push_back(std::move(path));
      fileContributors& fc = it->second;
      auto [ct, newAuthor] = fc.counts.try_emplace(block.Author, 0);
      if (newAuthor) fc.order.push_back(block.Author);
      ++ct->second;
    }
  }
  return idx;
}

// The author with the most commits; on a tie the one that appeared first.
std::pair<const std::string*, int64_t> dominantContributor(const fileContributors& fc) {
  const std::string* best = nullptr;
  int64_t bestCount = -1;
  for (const auto& a : fc.order) {
    int64_t c = fc.counts.at(a);
    if (c > bestCount) {
      best = &a;
      bestCount = c;
    }
  }
  return {best, bestCount};
}

// The threshold applies to the rounded value, so 0.69996 counts as 0.7.
double concentrationOf(const FileOwner& o) {
  return roundTo(static_cast<double>(o.MainContributorCommits) / static_cast<double>(o.TotalCommits), 4);
}

}  // namespace

std::vector<FileOwner> MainContributors(std::vector<git::AuthoredPaths>& blocks) {
  const fileIndex idx = buildFileAuthorIndex(blocks);
  std::vector<FileOwner> out;
  out.reserve(idx.paths.size());
  for (const auto& path : idx.paths) {
    const fileContributors& fc = idx.files.at(path);
    int64_t total = 0;
    for (const auto& [_, c] : fc.counts) total += c;
    auto [author, count] = dominantContributor(fc);
    out.push_back({path, *author, count, total});
  }
  return out;
}

bool IsSilo(const FileOwner& o) {
  return o.TotalCommits >= minCommits && concentrationOf(o) >= concentrationThreshold;
}

Expected<Result> AnalyzeKnowledgeSilos(const RunInputs& in) {
  Stopwatch sw;
  auto blocks = in.Repo.AuthorsWithFiles();
  RETURN_IF_ERROR(blocks);
  const std::vector<FileOwner> owners = MainContributors(*blocks);

  std::vector<SiloItem> items;
  for (const FileOwner& o : owners) {
    if (!IsSilo(o)) continue;
    items.push_back({o.Filepath, o.MainContributor, o.MainContributorCommits, o.TotalCommits, concentrationOf(o)});
  }
  const int64_t found = RankAndCap(items, &SiloItem::Concentration, in.MaxResults);

  Result r;
  r.Name = name::KnowledgeSilos;
  r.Summary = {{"files_analyzed", static_cast<int64_t>(owners.size())},
               {"silos_found", found},
               {"concentration_threshold", concentrationThreshold},
               {"min_commits", minCommits}};
  r.Items = std::move(items);
  r.Found = found;
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
