// How temporal coupling shows in every output.
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyzer/analyses.h"
#include "platform/gofmt.h"

namespace kestrova::analyzer {

namespace {

constexpr std::string_view kPairIdentity[] = {"file_a", "file_b"};

constexpr std::string_view kKeys[] = {"commits_analyzed", "coupling_threshold", "min_shared_commits",
                                      "pairs_above_threshold"};
constexpr std::string_view kOptional[] = {"mass_change_commits_skipped"};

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
  if (r.Items.Get<std::vector<CouplingItem>>() == nullptr) return std::nullopt;
  return Severity(pairsFound(r) >= 10 ? SeverityWarning : SeverityInfo);
}

std::string words(const Result& r, const Severity&) {
  if (pairsFound(r) == 0) {
    return "No significant temporal coupling detected. Files tend to evolve independently \u2014 a positive "
           "signal for modularity.";
  }
  return std::to_string(pairsFound(r)) +
         " file pair(s) are modified together in the same commit more than 50% of the time. These "
         "hidden dependencies make changes riskier \u2014 touching one file often forces touching the "
         "other, even when that is not obvious from the code structure.";
}

std::vector<std::vector<std::string>> rows(const Items& items, View view) {
  std::vector<std::vector<std::string>> out;
  if (const auto* list = items.Get<std::vector<CouplingItem>>()) {
    for (const CouplingItem& i : *list) {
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

}  // namespace

const Analysis& TemporalCouplingAnalysis() {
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
      .Identity = kPairIdentity,
  };
  return a;
}

}  // namespace kestrova::analyzer
