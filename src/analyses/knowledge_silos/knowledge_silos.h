#pragma once
// Files whose commits in the window come mostly from one author: the record its report lists.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/fields.h"
#include "policy/policy.h"

namespace kestrova::analyzer {

struct Analysis;

// The key of its result and of its JSON.
namespace name {
inline constexpr std::string_view KnowledgeSilos = "knowledge_silos";
}  // namespace name

struct SiloItem {
  std::string Filepath;
  std::string MainContributor;
  int64_t MainContributorCommits = 0;
  int64_t TotalCommits = 0;
  double Concentration = 0;
};

template <>
struct FieldsOf<SiloItem> {
  static constexpr std::tuple List{
      Field{"filepath", &SiloItem::Filepath}, Field{"main_contributor", &SiloItem::MainContributor},
      Field{"main_contributor_commits", &SiloItem::MainContributorCommits},
      Field{"total_commits", &SiloItem::TotalCommits}, Field{"concentration", &SiloItem::Concentration}};
};

// A file changed in the window and the author of most of its commits there (on a tie, the one the
// log shows first).
struct FileOwner {
  std::string Filepath;
  std::string MainContributor;
  int64_t MainContributorCommits = 0;
  int64_t TotalCommits = 0;
};

// Every file the blocks name (blocks with no author are skipped), most recently changed first.
// Consumes the blocks' strings.
std::vector<FileOwner> MainContributors(std::vector<git::AuthoredPaths>& blocks);

// Whether the analysis lists the file as a silo: enough commits, mostly from one author, as the
// rules say.
bool IsSilo(const FileOwner& owner, const policy::Silos& rules);

// The analysis of a run (knowledge_silos.cpp).
Expected<Result> AnalyzeKnowledgeSilos(const RunInputs& in);

// What the registry and every output know of this analysis (outputs.cpp).
const Analysis& KnowledgeSilosAnalysis();

}  // namespace kestrova::analyzer
