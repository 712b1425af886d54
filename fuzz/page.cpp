/*
 * Turns arbitrary bytes into a filled-in report, renders it as the HTML page and checks that no
 * input text comes through as a tag. The input is cut into lines, and two small readers hand those
 * out in turn as strings and numbers, sharing one position. The same report goes through the
 * narrative builder and then the renderer, so both meet the odd values.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "analyzer/model.h"
#include "check.h"
#include "narrative/narrative.h"
#include "report/html.h"
#include "targets.h"

namespace kestrova::fuzz {

// Every text of the page that comes from a repository (paths, names, dates, tool names and
// signals) taken from the input's lines, numbers from their lengths.
void Page(std::string_view data) {
  using namespace analyzer;
  std::vector<std::string> texts;
  std::size_t start = 0;
  // Runs one step past the end so that the piece after the last newline is kept too: "a\n" gives
  // "a" and "", and empty input gives one empty text. The list is therefore never empty, which the
  // modulo in the reader below depends on.
  for (std::size_t i = 0; i <= data.size(); ++i) {
    if (i == data.size() || data[i] == '\n') {
      texts.emplace_back(data.substr(start, i - start));
      start = i + 1;
    }
  }
  std::size_t next = 0;
  // Wraps around when the lines run out, so a short input still fills every field, with repeats.
  auto text = [&] { return texts[next++ % texts.size()]; };
  // Uses up a text as well. Subtracting 3 brings in zero and negative values: an empty line gives
  // -3, three bytes give 0.
  auto number = [&] { return static_cast<int64_t>(text().size()) - 3; };
  // Between 0 and 11: 25 lines give 1 row, while 12 lines give 0 and so leave the five lists below
  // empty.
  const int rows = static_cast<int>(texts.size() % 12);

  Report r;
  r.Options = ReportOptions{number(), {text(), text()}, rows, text(), text(), {}, {}, {}};
  // The scope as typed on the command line: folders and patterns are shown as given.
  if (rows % 2 == 1) {
    r.Options.Paths = {text()};
    r.Options.Include = {text(), text()};
    r.Options.Exclude = {text()};
    r.Options.ExcludeVendored = r.Options.Mailmap = r.Options.CountsByExtension = true;
  }
  std::vector<HotspotItem> hot;
  std::vector<ComplexityChurnItem> cc;
  std::vector<SiloItem> silo;
  std::vector<DeadFileItem> dead;
  std::vector<CouplingItem> pairs;
  for (int i = 0; i < rows; ++i) {
    hot.push_back({text(), number(), number() / 7.0});
    cc.push_back({text(), number(), number(), number()});
    silo.push_back({text(), text(), number(), number(), number() / 3.0});
    dead.push_back({text(), text()});
    pairs.push_back({text(), text(), number(), number() / 9.0});
  }
  r.Results["hotspots"] = {"hotspots", hot, Summary{{"total_commits", number()}}, 1};
  r.Results["complexity_churn"] = {"complexity_churn", cc, Summary{{"files_considered", number()}}, 1};
  r.Results["knowledge_silos"] = {"knowledge_silos", silo, Summary{{"silos_found", number()}}, 1};
  r.Results["dead_code"] = {"dead_code", dead, Summary{{"dead_total", number()}}, 1};
  r.Results["temporal_coupling"] = {"temporal_coupling", pairs, Summary{{"pairs_above_threshold", number()}}, 1};
  // This result and the two after it hold one item whatever the row count.
  r.Results["velocity_trend"] = {"velocity_trend", std::vector<VelocityTrendItem>{{number(), number(), number(), 0.5}},
                                 Summary{{"trend_signal", text()}}, 1};
  r.Results["merge_discipline"] = {"merge_discipline", MergeDisciplineItem{number(), number(), 0.5, number(), 0.2, 1.5},
                                   Summary{{"discipline_signal", text()}, {"total_merges", number()}}, 1};
  r.Results["ai_governance"] = {
      "ai_governance", AIGovernanceItem{number(), number(), 0.1, number(), 0.2, number(), {{text(), text(), number()}}},
      Summary{{"governance_signal", text()}, {"total_commits", number()}}, 1};

  auto page = report::RenderHTML(narrative::Build(r), text(), text(), r);
  // A rendering error is an accepted outcome; only a page that was produced is checked.
  if (!page) return;
  // Whatever the texts hold, none of them becomes markup.
  Require(page->find("<kestrova-fuzz") == std::string::npos, "an input text became markup");
}

}  // namespace kestrova::fuzz
