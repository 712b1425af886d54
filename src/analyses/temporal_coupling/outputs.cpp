// How temporal coupling shows in every output.
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyzer/analyses.h"
#include "history/history.h"
#include "platform/format.h"

namespace kestrova::analyzer {

namespace {

// Both paths are needed to tell one pair from another. The analysis puts the smaller path in
// file_a, so the same two files do not turn up again the other way round.
constexpr std::string_view kPairIdentity[] = {"file_a", "file_b"};

constexpr std::string_view kKeys[] = {"commits_analyzed", "coupling_threshold", "min_shared_commits",
                                      "pairs_above_threshold"};
// The analysis writes these only on a condition: when the judging leaves out commits, when at
// least one commit was skipped for its size, and when the rules skip a file's own tests.
constexpr std::string_view kOptional[] = {history::kMechanicalCommitsKey, "mass_change_commits_skipped",
                                          "own_test_pairs_left_out"};

// rows pushes its cells in this order, so a column added or moved here must change there too.
constexpr Column kColumns[] = {
    {"File A", "file", CellKind::Path},
    {"File B", "changes with", CellKind::Path},
    {"Shared", "together", CellKind::Number},
    {"Coupling", "ratio", CellKind::Number},
};

// Every pair found, not only the ones the capped list shows.
int64_t pairsFound(const Result& r) {
  return SummaryInt(r.Summary, "pairs_above_threshold");
}

std::optional<Severity> severityOf(const Result& r) {
  // A missing list means no severity, while an empty one is still graded by the number of pairs.
  if (r.Items.Get<std::vector<CouplingItem>>() == nullptr) return std::nullopt;
  // Coupling has no critical level: however many pairs there are, the result stays a warning.
  return Severity(pairsFound(r) >= RulesOf(r).Coupling.WarningPairs ? SeverityWarning : SeverityInfo);
}

std::string words(const Result& r, const Severity&) {
  // The count decides, not the length of the list, so a list cut short by the cap cannot read as
  // no coupling.
  if (pairsFound(r) == 0) {
    return "No significant temporal coupling detected. Files tend to evolve independently \u2014 a positive "
           "signal for modularity.";
  }
  return std::to_string(pairsFound(r)) + " file pair(s) are modified together in the same commit more than " +
         FormatPercent(RulesOf(r).Coupling.Ratio, 0) +
         " of the time. These "
         "hidden dependencies make changes riskier \u2014 touching one file often forces touching the "
         "other, even when that is not obvious from the code structure.";
}

std::vector<std::vector<std::string>> rows(const Items& items, View view) {
  std::vector<std::vector<std::string>> out;
  if (const auto* list = items.Get<std::vector<CouplingItem>>()) {
    for (const CouplingItem& i : *list) {
      // A page shows the ratio as a number with two decimals, such as 0.67. Other views show it as
      // a percentage with one decimal.
      out.push_back(
          {i.FileA, i.FileB, std::to_string(i.SharedCommits),
           view == View::Page ? platform::FormatFixed(i.CouplingRatio, 2) : FormatPercent(i.CouplingRatio, 1)});
    }
  }
  return out;
}

void payload(const Result& r, PayloadFigures& f) {
  f.CoupledPairs = SummaryInt(r.Summary, "pairs_above_threshold");
}

// The percentage is taken over the commits that changed at least one of the two files. Files with
// 8 and 10 commits, 6 of them shared, have 12 such commits, so the ratio is 0.5.
std::string itemMessage(const platform::Json& item) {
  return ItemText(item, "file_a") + " and " + ItemText(item, "file_b") + " were changed together by " +
         std::to_string(ItemInt(item, "shared_commits")) + " commits, " +
         FormatPercent(ItemFloat(item, "coupling_ratio"), 0) + " of the commits that changed either.";
}

// A pair that changed together as often as a warning hotspot changes is a warning; a couple of
// shared commits is a note.
std::optional<Severity> itemLevel(const Result& r, const platform::Json& item) {
  // The limit is borrowed from the hotspot rules and compared with the shared commits, not with
  // the ratio. At a limit of 20, a pair with 19 shared commits stays informational even if the
  // files always change together.
  const bool often = ItemInt(item, "shared_commits") >= RulesOf(r).Hotspots.WarningChanges;
  return Severity(often ? SeverityWarning : SeverityInfo);
}

constexpr RuleText kRule = {
    .Name = "CoChangingFiles",
    .Short = "Two files that are usually changed by the same commit.",
    .Full =
        "Temporal coupling finds pairs of files changed together by more than half of the commits that change "
        "either, over enough shared commits (commits that change a great many files are left out). Such a pair "
        "shares a dependency that the code's structure may not show: a change to one forces a change to the "
        "other, which makes changes riskier and harder to review.",
    .Help =
        "Find out what ties the two files together: duplicated logic, a shared format or protocol, one concept "
        "split across both. Move the shared part into one place, or make the dependency explicit (an interface, "
        "a shared module). Pairs that belong together by design, such as code and its test, are expected.",
};

// The pairs the table lists, drawn as a graph above it.
Picture pageFigure(const Result& r, const Report&) {
  const auto* pairs = r.Items.Get<std::vector<CouplingItem>>();
  // Without a pair list there is no picture at all; an empty list still returns a graph, with no
  // pairs in it.
  if (pairs == nullptr) return {};
  PairGraphPicture graph;
  graph.Pairs.reserve(pairs->size());
  // The graph takes the pairs in list order, after ranking and capping, so it shows the same pairs
  // as the table.
  for (const CouplingItem& p : *pairs) graph.Pairs.push_back({p.FileA, p.FileB, p.SharedCommits, p.CouplingRatio});
  return graph;
}

}  // namespace

const Analysis& TemporalCouplingAnalysis() {
  // Initialized once, on the first call. The texts and arrays it refers to are constants of this
  // file, so they stay valid as long as it does.
  static const Analysis a{
      .Name = name::TemporalCoupling,
      .Title = "Temporal coupling",
      .Run = &AnalyzeTemporalCoupling,
      .TotalsKey = "pairs_above_threshold",
      .SummaryKeys = kKeys,
      .OptionalKeys = kOptional,
      .Places = {.Summary = 5, .Narrative = 4, .Block = 4},
      .SeverityOf = &severityOf,
      .Words = &words,
      .Columns = kColumns,
      .Rows = &rows,
      .PageId = "temporal-coupling",
      .PageTitle = "Temporal coupling",
      .PageLede = "File pairs that tend to change together \u2014 hidden dependencies that make refactoring riskier.",
      .Payload = &payload,
      .ReadItems = &ItemsFromJSON<std::vector<CouplingItem>>,
      .ItemShape = &ItemsShapeOf<std::vector<CouplingItem>>,
      .Identity = kPairIdentity,
      .Rule = kRule,
      .ItemMessage = &itemMessage,
      .ItemLevel = &itemLevel,
      .PageFigure = &pageFigure,
  };
  return a;
}

}  // namespace kestrova::analyzer
