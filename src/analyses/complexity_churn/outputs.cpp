// How complexity × churn shows in every output. It has no section of its own in the narrative.
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyzer/analyses.h"

namespace kestrova::analyzer {

namespace {

// The path alone is given as the identity, since counts and score of the same file change as it is
// edited.
constexpr std::string_view kFileIdentity[] = {"filepath"};

constexpr std::string_view kKeys[] = {"files_considered", "returned"};

// The columns pair with the cells of rows by position, lines before churn. The JSON fields of the
// item have churn first, so their order is no guide here.
constexpr Column kColumns[] = {
    {"File", "file", CellKind::Path},
    {"Lines", "lines", CellKind::Number},
    {"Churn", "changes", CellKind::Number},
    {"Score", "score", CellKind::Number},
};

// The view is ignored, so each one gets the same cells in ranked order. Items of another type give
// no rows.
std::vector<std::vector<std::string>> rows(const Items& items, View) {
  std::vector<std::vector<std::string>> out;
  if (const auto* list = items.Get<std::vector<ComplexityChurnItem>>()) {
    for (const ComplexityChurnItem& i : *list) {
      out.push_back({i.Filepath, std::to_string(i.LineCount), std::to_string(i.ChurnCount), std::to_string(i.Score)});
    }
  }
  return out;
}

// Works on the item's JSON, so the keys must match those in FieldsOf<ComplexityChurnItem>. A file
// of 400 lines changed by 12 commits reads "has 400 lines and was changed by 12 commits", with
// score 4800.
std::string itemMessage(const platform::Json& item) {
  return ItemText(item, "filepath") + " has " + std::to_string(ItemInt(item, "line_count")) +
         " lines and was changed by " + std::to_string(ItemInt(item, "churn_count")) +
         " commits in the analysis window (score " + std::to_string(ItemInt(item, "score")) + ").";
}

// A warning once its changes reach the hotspot warning level; never critical, which is the same
// file's hotspot finding to say.
std::optional<Severity> itemLevel(const Result& r, const platform::Json& item) {
  // The level is inclusive and looks at the changes alone, not at the score: with a warning level
  // of 10, a file of 5000 lines changed once stays info, while one of 500 lines changed 10 times
  // is a warning, though both score 5000.
  const bool often = ItemInt(item, "churn_count") >= RulesOf(r).Hotspots.WarningChanges;
  return Severity(often ? SeverityWarning : SeverityInfo);
}

constexpr RuleText kRule = {
    .Name = "LargeFrequentlyChangedFile",
    .Short = "A large file that also changes often.",
    .Full =
        "Complexity \u00d7 churn ranks the files changed in the analysis window by the product of their line "
        "count and the number of commits that changed them. A file both big and often changed is the classic "
        "sign of debt: each change has to be made inside a large body of code, which makes it slow and "
        "error-prone, and the cost comes back with every commit.",
    .Help =
        "Refactor toward smaller units: move cohesive parts into files or modules of their own, starting with the "
        "parts that change most often, and add tests around the behaviour you move. Making the file smaller, or "
        "making it change less often, lowers its score.",
};

}  // namespace

// Sets no SeverityOf and no Words, so levels exist here only per item, through itemLevel.
const Analysis& ComplexityChurnAnalysis() {
  static const Analysis a{
      .Name = name::ComplexityChurn,
      .Title = "Complexity \u00d7 Churn",
      .Run = &AnalyzeComplexityChurn,
      .TotalsKey = "files_considered",
      .SummaryKeys = kKeys,
      .Places = {.Summary = 1, .Block = 1},
      .Columns = kColumns,
      .Rows = &rows,
      .PageId = "complexity-churn",
      .PageTitle = "Complexity \u00d7 Churn",
      .PageLede =
          "Files ranked by the product of line count and commit count \u2014 the classic \"big and hot\" debt "
          "signal.",
      .ReadItems = &ItemsFromJSON<std::vector<ComplexityChurnItem>>,
      .ItemShape = &ItemsShapeOf<std::vector<ComplexityChurnItem>>,
      .Identity = kFileIdentity,
      .Rule = kRule,
      .ItemMessage = &itemMessage,
      .ItemLevel = &itemLevel,
  };
  return a;
}

}  // namespace kestrova::analyzer
