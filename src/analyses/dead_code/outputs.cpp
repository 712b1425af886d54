// How dead code shows in every output.
#include "analyses/dead_code/dead_code.h"
#include "analyzer/analyses.h"

namespace kestrova::analyzer {

namespace {

constexpr std::string_view kFileIdentity[] = {"filepath"};

constexpr std::string_view kKeys[] = {"dead_total", "returned", "touched_in_period", "tracked_files"};

// Paired by position with the two cells that rows builds.
constexpr Column kColumns[] = {
    {"File", "file", CellKind::Path},
    {"Last modified", "last change", CellKind::Date},
};

// Needs a nonzero tracked_files, since 0 / 0 in doubles is NaN; severityOf tests for that first.
// The casts come before the division because 30 / 120 in integers would be 0 instead of 0.25.
double deadRatio(const Result& r) {
  return static_cast<double>(SummaryInt(r.Summary, "dead_total")) /
         static_cast<double>(SummaryInt(r.Summary, "tracked_files"));
}

// With no tracked files there is no share to judge, hence no severity.
std::optional<Severity> severityOf(const Result& r) {
  if (SummaryInt(r.Summary, "tracked_files") == 0) return std::nullopt;
  const double ratio = deadRatio(r);
  const policy::DeadCode& rules = RulesOf(r).DeadCode;
  // The critical share is tested first, because a ratio that reaches it normally reaches the
  // warning share too. Both bounds are inclusive: with shares of 0.5 and 0.3, a ratio of exactly
  // 0.3 is a warning.
  if (ratio >= rules.CriticalShare) return Severity(SeverityCritical);
  if (ratio >= rules.WarningShare) return Severity(SeverityWarning);
  return Severity(SeverityInfo);
}

std::string words(const Result& r, const Severity& severity) {
  std::string body = std::to_string(SummaryInt(r.Summary, "dead_total")) + " out of " +
                     std::to_string(SummaryInt(r.Summary, "tracked_files")) + " tracked files (" +
                     FormatPercent(deadRatio(r), 0) +
                     ") have not been modified during the analysis period. These are candidates for review: "
                     "either they are stable and valuable, or they are obsolete code that should be removed to "
                     "reduce maintenance surface.";
  if (severity == SeverityCritical) {
    body +=
        " A dead code ratio above 50% strongly suggests the codebase contains large areas of "
        "forgotten or abandoned functionality.";
  }
  return body;
}

// A negative AgeMonths means no age was worked out or none is known, and the date stands alone. An
// age of 14 adds " (14 months)", and 0 is a real age that is shown as well.
std::vector<std::vector<std::string>> rows(const Items& items, View) {
  std::vector<std::vector<std::string>> out;
  if (const auto* list = items.Get<std::vector<DeadFileItem>>()) {
    for (const DeadFileItem& i : *list) {
      // Ordered by it, the list says how long ago each last change was.
      out.push_back({i.Filepath, i.AgeMonths < 0 ? i.LastModifiedAt
                                                 : i.LastModifiedAt + " (" + std::to_string(i.AgeMonths) + " months)"});
    }
  }
  return out;
}

// Uses dead_total, not returned, so a cap on the listed files does not shrink the figure.
std::vector<Figure> cards(const Result& r, const Report&) {
  // Out of the tracked files, the population the dead ones are counted in.
  return {{"Dead code", std::to_string(SummaryInt(r.Summary, "dead_total")),
           "of " + std::to_string(SummaryInt(r.Summary, "tracked_files")) + " files"}};
}

void payload(const Result& r, PayloadFigures& f) {
  f.DeadFiles = SummaryInt(r.Summary, "dead_total");
}

// Reads the item's JSON by the keys of FieldsOf<DeadFileItem>; AgeMonths is not among them, so the
// age cannot appear in this message.
std::string itemMessage(const platform::Json& item) {
  return ItemText(item, "filepath") + " was not changed in the analysis window; its last change was on " +
         ItemText(item, "last_modified_at") + ".";
}

// A file left alone may be stable rather than dead: the weakest signal, a note whatever the share.
std::optional<Severity> itemLevel(const Result&, const platform::Json&) {
  return Severity(SeverityInfo);
}

// The severity that rises with the share is the one from severityOf; itemLevel keeps each single
// file at info.
constexpr RuleText kRule = {
    .Name = "UnchangedFile",
    .Short = "A tracked file that no commit changed in the analysis window.",
    .Full =
        "Dead code candidates are tracked files that no commit changed in the analysis window. Such a file is "
        "either stable and valuable, or obsolete code nobody uses any more; obsolete code still has to be read, "
        "built, tested and kept secure, and it misleads whoever finds it. The section's severity rises with the "
        "share of tracked files left untouched.",
    .Help =
        "Check whether the file is still used (imports, references, build and deployment settings). Remove it if "
        "it is obsolete; if it is stable and needed, keep it. A longer window (--period) shows whether it "
        "changed earlier.",
};

// The ages of every tracked file, when the run dated them all.
Picture pageFigure(const Result& r, const Report&) {
  // Bound by reference on purpose: the picture keeps a pointer to the value inside r.Sections, so
  // a copy would leave it dangling, and r must outlive the picture.
  for (const auto& [key, value] : r.Sections) {
    if (key == kCodeAgeKey) return AgePicture{&value};
  }
  // AnalyzeDeadCode adds the section only when code age is on and the run dates the dead files;
  // otherwise the page gets an empty picture.
  return {};
}

}  // namespace

// One shared object, built on the first call. The constants it refers to have static storage, so
// they last as long as it does.
const Analysis& DeadCodeAnalysis() {
  static const Analysis a{
      .Name = name::DeadCode,
      .Title = "Dead code",
      .Run = &AnalyzeDeadCode,
      .TotalsKey = "dead_total",
      .SummaryKeys = kKeys,
      .Places = {.Summary = 4, .Narrative = 3, .Cards = 2, .Block = 3},
      .SeverityOf = &severityOf,
      .Words = &words,
      .Columns = kColumns,
      .Rows = &rows,
      .PageId = "dead-code",
      .PageTitle = "Dead code candidates",
      .PageLede =
          "Tracked files with no commits within the analysis window \u2014 either stable and valuable, or "
          "obsolete.",
      .Cards = &cards,
      .Payload = &payload,
      .ReadItems = &ItemsFromJSON<std::vector<DeadFileItem>>,
      .ItemShape = &ItemsShapeOf<std::vector<DeadFileItem>>,
      .Identity = kFileIdentity,
      .Rule = kRule,
      .ItemMessage = &itemMessage,
      .ItemLevel = &itemLevel,
      .PageFigure = &pageFigure,
  };
  return a;
}

}  // namespace kestrova::analyzer
