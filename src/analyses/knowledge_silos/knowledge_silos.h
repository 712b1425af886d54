#pragma once
// Files whose commits in the window come mostly from one author: the record its report lists.
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/fields.h"

namespace kestrova::analyzer {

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

}  // namespace kestrova::analyzer
