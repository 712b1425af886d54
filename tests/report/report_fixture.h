/*
 * Builds analyzer::Report values in memory, with no repository and no analysis run. fullReport
 * makes the base report, and the two add functions then fill members of it that fullReport leaves
 * alone: one sets Trends and FileSizes, the other FormerContributors. They don't read each other's
 * data, so either may be left out or called first, and a repeated call replaces what the earlier
 * one set. The values come from literals, arguments and loop indexes, so the same calls give the
 * same report.
 */
#pragma once
// A complete report with every table filled, for page tests, the browser check and the bench.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/former_contributors.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "analyzer/model.h"

namespace kestrova::report::testing {

// The figures fall as the index grows, and the first to run out is the hotspots' 60 - i: up to 60
// rows stay positive, a 61st would have 0 changes. With 0 rows the lists are empty, but the
// summaries and the single-item sections remain.
inline analyzer::Report fullReport(int rows) {
  using namespace analyzer;
  Report r;
  r.Options = ReportOptions{50000, {"php", "js", "ts", "py", "go", "rb"}, rows, "2025-06-30", "2024-06-30", {}, {}, {}};
  auto path = [](int i) {
    // Some deep, some long unbroken: both must wrap instead of overflowing the column.
    if (i % 7 == 3)
      return "src/generated/VeryLongGeneratedFileNameWithoutAnyBreakOpportunity_" + std::to_string(i) + ".ts";
    // The index ends up in both forms of name, so paths stay distinct: 8 gives
    // src/module_3/internal/handlers/file_8.go, 10 the long form.
    return "src/module_" + std::to_string(i % 5) + "/internal/handlers/file_" + std::to_string(i) + ".go";
  };
  std::vector<HotspotItem> hot;
  std::vector<ComplexityChurnItem> cc;
  std::vector<SiloItem> silo;
  std::vector<DeadFileItem> dead;
  std::vector<CouplingItem> pairs;
  for (int i = 0; i < rows; ++i) {
    hot.push_back({path(i), 60 - i, 0.5 - i * 0.004});
    // The last figure is the product of the two before it, so change them together: row 10 has 35,
    // 1100 and 38500.
    cc.push_back({path(i), 40 - i / 2, 1200 - i * 10, (40 - i / 2) * (1200 - i * 10)});
    // One owner carries an address in angle brackets, which a page must escape to show.
    silo.push_back({path(i), i % 2 ? "Grace Hopper" : "Ada Lovelace <ada@example.org>", 9, 10, 0.9});
    // The remainder keeps the month to one digit after the "0": row 8 is 2023-09-15, row 9 is
    // 2023-01-15 again.
    dead.push_back({path(i), "2023-0" + std::to_string(1 + i % 9) + "-15"});
    // Pairing with the next index keeps a file from being coupled with itself; the last pair names
    // a file the other lists don't have.
    pairs.push_back({path(i), path(i + 1), 12 - i % 5, 0.8 - i * 0.005});
  }
  r.Results["hotspots"] = {"hotspots", hot, Summary{{"tracked_files", int64_t{120}}, {"total_commits", int64_t{842}}},
                           3};
  r.Results["complexity_churn"] = {"complexity_churn", cc, Summary{{"files_considered", int64_t{rows}}}, 4};
  // More silos are found than listed, as with dead_total below, so both sections are cut lists.
  r.Results["knowledge_silos"] = {"knowledge_silos", silo, Summary{{"silos_found", int64_t{rows + 7}}}, 5};
  r.Results["dead_code"] = {"dead_code", dead,
                            Summary{{"tracked_files", int64_t{300}}, {"dead_total", int64_t{rows + 20}}}, 6};
  r.Results["temporal_coupling"] = {"temporal_coupling", pairs, Summary{{"pairs_above_threshold", int64_t{rows}}}, 7};
  // The counts add up to the 842 commits of the hotspots summary, and 0.356 is 300 / 842.
  r.Results["velocity_trend"] = {"velocity_trend", std::vector<VelocityTrendItem>{{300, 420, 122, 0.356}},
                                 Summary{{"trend_signal", std::string("maintenance_heavy")}}, 1};
  r.Results["merge_discipline"] = {"merge_discipline", MergeDisciplineItem{64, 40, 0.625, 5, 0.31, 2.25},
                                   Summary{{"discipline_signal", std::string("weak")},
                                           {"total_merges", int64_t{64}},
                                           {"self_merges", int64_t{40}},
                                           {"unique_reviewers", int64_t{5}},
                                           {"self_merge_ratio", 0.625}},
                                   2};
  // The figures agree with each other and with the summary: 120 / 842 is 0.1425, 70 / 120 is
  // 0.5833, and the two tools' 80 and 40 make the 120.
  r.Results["ai_governance"] = {
      "ai_governance",
      AIGovernanceItem{842,
                       120,
                       0.1425,
                       70,
                       0.5833,
                       31,
                       {{"Claude", "Co-Authored-By: Claude", 80}, {"GitHub Copilot", "(?i)copilot", 40}}},
      Summary{{"governance_signal", std::string("uncontrolled")},
              {"total_commits", int64_t{842}},
              {"ai_commits", int64_t{120}},
              {"ai_unreviewed", int64_t{70}},
              {"bot_commits", int64_t{31}},
              {"ai_commit_ratio", 0.1425},
              {"ai_unreviewed_ratio", 0.5833}},
      3};
  return r;
}

}  // namespace kestrova::report::testing

namespace kestrova::report::testing {

// The data of the page's figures for a report: thirteen months (the first and last partial),
// silos of a few authors, and the sizes of files in many folders (most quiet, a few hot).
inline void addFigureData(analyzer::Report& r) {
  using namespace analyzer;
  Trends t;
  for (int i = 0; i < 13; ++i) {
    // Counts on from June 2024: i = 6 gives 2024-12, i = 7 gives 2025-01 and i = 12 gives 2025-06,
    // the months in which fullReport's window begins and ends.
    const int month = (5 + i) % 12 + 1, year = 2024 + (5 + i) / 12;
    char name[16];
    std::snprintf(name, sizeof name, "%04d-%02d", year, month);
    const int64_t feature = 10 + i * 3, fix = 20 + (i % 4) * 9, other = 15 + (i % 3) * 11;
    // The total is summed from its three parts so that they can't disagree. In the scaled figure
    // the product comes before the integer division: the first month gives 45 * 2 / 40 = 2, where
    // dividing first would give 0.
    t.Months.push_back({name, i == 0 || i == 12, feature + fix + other, feature, fix, other, 6 + i % 5, 2 + i % 3,
                        (feature + fix + other) * (i + 2) / 40, 2, 5 + i % 4});
  }
  t.SiloOwners = {{"Ada Lovelace <ada@example.org>", 31}, {"Grace Hopper", 19}, {"Katherine Johnson", 4}};
  t.Bus = {3, 410, 214};
  r.Trends = std::move(t);
  std::vector<FileSize> files;
  // Twelve folders of 25 files make 300 unchanged files, against eight in one folder with 40 down
  // to 12 changes.
  for (int f = 0; f < 12; ++f) {
    const std::string folder = "quietfolder" + std::to_string(f) + "/lib";
    for (int i = 0; i < 25; ++i)
      files.push_back({folder + "/part" + std::to_string(i) + ".rb", 40 + (i * 37) % 900, 0});
  }
  for (int i = 0; i < 8; ++i)
    files.push_back({"hot/core/engine" + std::to_string(i) + ".rb", 1500 - i * 100, 40 - i * 4});
  r.FileSizes = std::move(files);
}

// Knowledge that has left, with `author` leading two files: one former contributor of three shown.
inline void addFormerContributors(analyzer::Report& r, const std::string& author) {
  analyzer::FormerContributors f;
  f.InactiveMonths = 6;
  f.OwnershipMonths = 24;
  f.SecondOwnerShare = 0.2;
  f.ActiveSince = "2024-01-01";
  f.FilesInScope = 40;
  f.LinesInScope = 4000;
  f.FilesOwned = 30;
  f.Authors = 5;
  f.FilesHeld = 4;
  f.LinesHeld = 700;
  // The shares follow from the scope above: 2 of 40 files is 0.05, and 600 of 4000 lines is 0.15.
  // The 600 are the 450 and 150 lines of the two files below, which must name the same author.
  f.Owners = {{author, "2023-11-02", 2, 600, 0.05, 0.15}};
  f.OwnersFound = 3;
  f.Files = {{"lib/legacy/parser.rb", author, 7, 9, 450}, {"lib/legacy/lexer.rb", author, 3, 4, 150}};
  f.Current = {{"Bob", 120, 6, 900, 0.15, 0.225}};
  r.FormerContributors = std::make_shared<const analyzer::FormerContributors>(std::move(f));
}

}  // namespace kestrova::report::testing
