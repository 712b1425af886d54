/*
 * Finds the files whose commits come mostly from one author. AnalyzeKnowledgeSilos reads the
 * authored blocks, and MainContributors turns them into one owner record per file through an index
 * that remembers the order of first appearance. IsSilo then filters those records, and the
 * survivors are totalled per owner, ranked and capped into the result. Appearance order settles
 * ties throughout, so the blocks must arrive newest first.
 */
#include "analyses/knowledge_silos/knowledge_silos.h"

#include <algorithm>
#include <unordered_map>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"
#include "history/history.h"

namespace kestrova::analyzer {

namespace {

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
      // The key is copied from path, which leaves path intact to be moved into paths on the next
      // line. The author is copied too, since the block's other paths still need it.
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
  // Starting below zero lets the first author win at once. best stays null only for an empty
  // order, which the index never produces: a file's entry gets an author as soon as it is made.
  // The returned pointer refers into fc.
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
  // Needs a TotalCommits above zero, which records from MainContributors have. 2 of 3 commits give
  // 0.6667.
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
    // Copies the path and author, because the index they come from ends with this function.
    out.push_back({path, *author, count, total});
  }
  return out;
}

bool IsSilo(const FileOwner& o, const policy::Silos& rules) {
  // Both bounds are inclusive. With MinCommits 5 and Concentration 0.8, 4 of 4 commits is too few
  // to judge, while 8 of 10 is a silo.
  return o.TotalCommits >= rules.MinCommits && concentrationOf(o) >= rules.Concentration;
}

Expected<Result> AnalyzeKnowledgeSilos(const RunInputs& in) {
  Stopwatch sw;
  const history::Judging judging = history::JudgingOf(in.Rules);
  auto blocks = in.Repo.AuthorsWithFiles(judging);
  RETURN_IF_ERROR(blocks);
  auto mechanical = in.Repo.MechanicalCommits(judging);
  RETURN_IF_ERROR(mechanical);
  const std::vector<FileOwner> owners = MainContributors(*blocks);
  const policy::Silos& rules = in.Rules.Silos;

  std::vector<SiloItem> items;
  // Every silo's commits by its main contributor, over every silo found, not the capped list.
  std::unordered_map<std::string_view, int64_t> siloCommits;
  std::vector<std::string_view> siloOwners;  // first appearance
  for (const FileOwner& o : owners) {
    if (!IsSilo(o, rules)) continue;
    items.push_back({o.Filepath, o.MainContributor, o.MainContributorCommits, o.TotalCommits, concentrationOf(o)});
    auto [it, added] = siloCommits.try_emplace(o.MainContributor, 0);
    if (added) siloOwners.push_back(o.MainContributor);
    it->second += o.MainContributorCommits;
  }
  std::string topOwner;
  int64_t topCommits = 0;
  for (std::string_view a : siloOwners) {
    // Strictly greater, so on a tie the owner whose silo came first stays on top.
    if (siloCommits.at(a) > topCommits) {
      topOwner = std::string(a);
      topCommits = siloCommits.at(a);
    }
  }
  // Runs before the ranking by Concentration and before the cut. Being stable, it keeps files with
  // equal commit counts in most recently changed order.
  if (rules.RankByCommits) std::ranges::stable_sort(items, std::ranges::greater{}, &SiloItem::MainContributorCommits);
  const int64_t found = RankAndCap(items, &SiloItem::Concentration, in.MaxResults);

  Result r;
  r.Name = name::KnowledgeSilos;
  // files_analyzed counts every file with a named author, not only the silos.
  r.Summary = {{"files_analyzed", static_cast<int64_t>(owners.size())},
               {"silos_found", found},
               {"concentration_threshold", rules.Concentration},
               {"min_commits", rules.MinCommits}};
  // The key is present only when the rules leave commits out, so its absence differs from a count
  // of 0.
  if (judging.LeavesOutCommits()) r.Summary.emplace(std::string(history::kMechanicalCommitsKey), *mechanical);
  if (rules.RankByCommits) r.Internal = {{"top_owner", topOwner}, {"top_owner_commits", topCommits}};
  r.Items = std::move(items);
  r.Found = found;
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
