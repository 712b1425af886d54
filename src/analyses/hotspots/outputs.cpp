// How the hotspots show in every output.
#include "analyses/hotspots/hotspots.h"
#include "analyzer/analyses.h"
#include "history/history.h"
#include "platform/format.h"

namespace kestrova::analyzer {

namespace {

constexpr std::string_view kFileIdentity[] = {"filepath"};

// total_commits and tracked_files are read back by words and cards below, and tracked_files is the
// TotalsKey too, so a renamed key has to change in those places as well.
constexpr std::string_view kKeys[] = {"returned", "total_commits", "tracked_files"};
constexpr std::string_view kOptional[] = {history::kMechanicalCommitsKey};

// The order has to match the cells rows pushes for an item: path, count, ratio.
constexpr Column kColumns[] = {
    {"File", "file", CellKind::Path},
    {"Churn count", "changes", CellKind::Number},
    {"Churn ratio", "share", CellKind::Number},
};

// Null when the result holds no hotspot list. severityOf tests for that; levelsReached and words
// dereference the pointer directly, so they need a result that has a list, and words one that
// isn't empty.
const std::vector<HotspotItem>* itemsOf(const Result& r) {
  return r.Items.Get<std::vector<HotspotItem>>();
}

// Judges the whole section by its first item, so it relies on the list being ranked with the most
// changed file in front. An empty or absent list has no severity at all, which differs from Info.
std::optional<Severity> severityOf(const Result& r) {
  const auto* items = itemsOf(r);
  if (items == nullptr || items->empty()) return std::nullopt;
  const policy::Hotspots& rules = RulesOf(r).Hotspots;
  const HotspotItem& top = items->front();
  // Both bounds must be met, and both are inclusive. With WarningChanges 10 and WarningShare 0.2,
  // a top file with 30 commits at a ratio of 0.1 stays at Info: it changes often, but the change
  // isn't concentrated there.
  const bool concentrated = top.ChurnCount >= rules.WarningChanges && top.ChurnRatio >= rules.WarningShare;
  return Severity(concentrated ? SeverityWarning : SeverityInfo);
}

// Only exactly 1 takes the singular form, so zero reads "0 files".
std::string counted(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// How many files reached the hotspot levels, over every file in scope, not the list --max-results cut.
std::string levelsReached(const Result& r) {
  const policy::Hotspots& levels = RulesOf(r).Hotspots;
  int64_t critical = SummaryInt(r.Internal, "critical_count");
  // hot is cumulative: warning_count leaves out the critical files, so they are added back. With 3
  // critical and 5 warning files the sentence speaks of 8 files, 3 of them critical.
  int64_t hot = SummaryInt(r.Internal, "warning_count") + critical;
  // The key's presence is tested, not its value, because a stored count of 0 is a real answer and
  // must not trigger a recount over the list.
  if (!r.Internal.contains("critical_count")) {
    // A result read back from a report counted nothing: the files it lists are all there is to count.
    for (const HotspotItem& i : *itemsOf(r)) {
      // Two separate tests rather than an else: a critical file also counts as hot, which keeps
      // the same cumulative meaning as the stored counts.
      if (i.ChurnCount >= levels.CriticalChanges) ++critical;
      if (i.ChurnCount >= levels.WarningChanges) ++hot;
    }
  }
  const std::string warningTimes = std::to_string(levels.WarningChanges) + " times or more";
  const std::string criticalTimes = std::to_string(levels.CriticalChanges) + " times or more";
  if (hot == 0) return "no file was changed " + warningTimes + ".";
  // When every hot file is critical, one sentence at the higher level is enough; otherwise it
  // would read "3 files ... (3 of them ...)". The zero case has already returned, so equal counts
  // here are above zero.
  if (critical == hot) return counted(hot, "file was", "files were") + " changed " + criticalTimes + ".";
  std::string out = counted(hot, "file was", "files were") + " changed " + warningTimes;
  if (critical > 0) out += " (" + std::to_string(critical) + " of them " + criticalTimes + ")";
  return out + ".";
}

// Builds the paragraph around the first item. The Severity goes unused, but severityOf yields one
// only for a non-empty list, which is what front() needs.
std::string words(const Result& r, const Severity&) {
  const HotspotItem& top = itemsOf(r)->front();
  const double needed = RulesOf(r).Hotspots.WarningShare;
  // Where the top file's share decides the warning, the paragraph gives it, and a file below it is
  // not singled out.
  const std::string share = needed > 0 ? " (" + FormatPercent(top.ChurnRatio, 1) + " of them)" : "";
  // A needed share of 0 switches the share test off: the bracketed share is dropped and the top
  // file is named as the candidate. With 0.1 needed and a top ratio of 0.06, the text says instead
  // that the change is spread; the ranked list lets the first file speak for the rest.
  const std::string verdict = needed > 0 && top.ChurnRatio < needed
                                  ? " \u2014 no file draws " + FormatPercent(needed, 0) +
                                        " of the window's commits, so the change is spread rather than concentrated."
                                  : " \u2014 it is the strongest candidate for a focused refactoring effort.";
  return "Out of the " + counted(SummaryInt(r.Summary, "tracked_files"), "file", "files") +
         " changed in the window's " + counted(SummaryInt(r.Summary, "total_commits"), "commit", "commits") + ", " +
         levelsReached(r) + " The top hotspot is " + platform::Quote(top.Filepath) + " with " +
         std::to_string(top.ChurnCount) + " commits" + share + verdict;
}

// Items of another type give no rows rather than an error.
std::vector<std::vector<std::string>> rows(const Items& items, View view) {
  std::vector<std::vector<std::string>> out;
  if (const auto* list = items.Get<std::vector<HotspotItem>>()) {
    for (const HotspotItem& i : *list) {
      // The page gets the plain ratio with two decimals, other views a percentage: a ratio of 0.25
      // is 0.25 on the page and 25 percent elsewhere.
      out.push_back({i.Filepath, std::to_string(i.ChurnCount),
                     view == View::Page ? platform::FormatFixed(i.ChurnRatio, 2) : FormatPercent(i.ChurnRatio, 1)});
    }
  }
  return out;
}

std::vector<Figure> cards(const Result& r, const Report&) {
  return {{"Total commits", std::to_string(SummaryInt(r.Summary, "total_commits"))},
          {"Files changed", std::to_string(SummaryInt(r.Summary, "tracked_files")), "in the window"}};
}

// The two counts stay separate here: the warning figure excludes critical files, unlike the total
// levelsReached words.
void payload(const Result& r, PayloadFigures& f) {
  f.HotspotsCritical = SummaryInt(r.Internal, "critical_count");
  f.HotspotsWarning = SummaryInt(r.Internal, "warning_count");
}

// The function changed most inside the file, when the run named its functions.
const platform::Json* topFunction(const platform::Json& item) {
  // The first array element is taken as the most changed, so the order in which the functions were
  // written matters. The pointer returned points into item and is valid only as long as item is.
  const auto it = item.find("functions");
  // A missing key, a value that isn't an array, an empty array and a first element that isn't an
  // object all give null; the emptiness test has to come before front().
  if (it == item.end() || !it->is_array() || it->empty() || !it->front().is_object()) return nullptr;
  return &it->front();
}

std::string itemMessage(const platform::Json& item) {
  std::string out = ItemText(item, "filepath") + " was changed by " + std::to_string(ItemInt(item, "churn_count")) +
                    " commits in the analysis window (" + FormatPercent(ItemFloat(item, "churn_ratio"), 1) +
                    " of the window's commits).";
  if (const platform::Json* f = topFunction(item)) {
    out += " The function changed most is " + platform::Quote(ItemText(*f, "name")) + " (" +
           counted(ItemInt(*f, "changes"), "commit", "commits") + ", line " + std::to_string(ItemInt(*f, "line")) +
           ").";
  }
  return out;
}

int64_t itemLine(const platform::Json& item) {
  const platform::Json* f = topFunction(item);
  return f != nullptr ? std::max<int64_t>(1, ItemInt(*f, "line")) : 1;
}

// The terminal table shows the first few of a file's functions; the page all it holds.
constexpr size_t kTableFunctions = 3;

std::vector<std::string> itemLines(const Items& items, size_t index, View view) {
  std::vector<std::string> out;
  const auto* list = items.Get<std::vector<HotspotItem>>();
  // An index past the end or a file without named functions gives no extra lines; the bounds test
  // must precede the element access.
  if (list == nullptr || index >= list->size() || !(*list)[index].Functions) return out;
  for (const HotspotFunction& f : *(*list)[index].Functions) {
    // out.size() is the number of lines written so far, so the table stops before a fourth
    // function while the page runs through the whole list.
    if (view == View::Table && out.size() == kTableFunctions) break;
    out.push_back(f.Name + " (line " + std::to_string(f.Line) + ") \u00b7 " + counted(f.Changes, "change", "changes"));
  }
  return out;
}

// A file by its own changes, at the levels the section's paragraph counts.
std::optional<Severity> itemLevel(const Result& r, const platform::Json& item) {
  const policy::Hotspots& levels = RulesOf(r).Hotspots;
  const int64_t changes = ItemInt(item, "churn_count");
  // The higher level is tested first, because a critical count passes the warning test too. The
  // share plays no part here, unlike in severityOf: with levels 10 and 30, a file with 40 changes
  // is critical even when the section is only Info.
  if (changes >= levels.CriticalChanges) return Severity(SeverityCritical);
  return Severity(changes >= levels.WarningChanges ? SeverityWarning : SeverityInfo);
}

constexpr RuleText kRule = {
    .Name = "FrequentlyChangedFile",
    .Short = "A file changed by many commits in the analysis window.",
    .Full =
        "Hotspots are the files changed most often in the analysis window, ranked by the number of commits that "
        "changed them. Defects, merge conflicts and review effort gather where code changes this often; when "
        "such a file is also large or hard to follow, every change to it costs more than it should, and that "
        "cost is paid again on each commit.",
    .Help =
        "Find out why the file changes so often. If it mixes several responsibilities, split it so that a change "
        "touches a smaller, focused unit; cover it with tests before refactoring, and review changes to it with "
        "extra care. A file that changes often by design (a changelog, a list of entries) can be left out of the "
        "run with --exclude.",
};

// The tracked files by size beside the section, when the run counted their lines.
Picture pageFigure(const Result&, const Report& report) {
  // Without counted sizes the picture is empty. Otherwise it holds the address of the report's own
  // list, so the report must outlive it.
  if (!report.FileSizes) return {};
  return ChangeMapPicture{&*report.FileSizes};
}

}  // namespace

// Built on the first call and shared by every caller after that. The arrays and functions it
// refers to live at namespace scope, so they last as long as the program does.
const Analysis& HotspotsAnalysis() {
  static const Analysis a{
      .Name = name::Hotspots,
      .Title = "Hotspots",
      .Run = &AnalyzeHotspots,
      .TotalsKey = "tracked_files",
      .SummaryKeys = kKeys,
      .OptionalKeys = kOptional,
      .Places = {.Summary = 0, .Narrative = 1, .Cards = 0, .Block = 0},
      .SeverityOf = &severityOf,
      .Words = &words,
      .Columns = kColumns,
      .Rows = &rows,
      .PageId = "hotspots",
      .PageTitle = "Hotspots",
      .PageLede = "Files concentrating most of the change activity within the window.",
      .Cards = &cards,
      .Payload = &payload,
      .ReadItems = &ItemsFromJSON<std::vector<HotspotItem>>,
      .ItemShape = &ItemsShapeOf<std::vector<HotspotItem>>,
      .Identity = kFileIdentity,
      .Rule = kRule,
      .ItemMessage = &itemMessage,
      .ItemLevel = &itemLevel,
      .ItemLine = &itemLine,
      .ItemLines = &itemLines,
      .PageFigure = &pageFigure,
  };
  return a;
}

}  // namespace kestrova::analyzer
