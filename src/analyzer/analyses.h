#pragma once
// The registry of analyses. An analysis is a folder under src/analyses: its computation, its item
// record, and the descriptor below (summary keys, severity rule, words, columns, figures, page
// block and its picture, payload figures, monthly counts). Every output walks this registry; none
// names an analysis.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/display.h"
#include "analyzer/fields.h"
#include "analyzer/model.h"
#include "analyzer/section.h"
#include "analyzer/trends.h"

namespace kestrova::analyzer {

// The figures the executive payload is made of, each filled by the analysis that knows it. The
// defaults are what an absent analysis reads as. Counts are of everything found, never of a list
// --max-results cut.
struct PayloadFigures {
  int64_t HotspotsCritical = 0;  // files of the scope changed 20 times or more in the window
  int64_t HotspotsWarning = 0;   // changed 8 to 19 times
  int64_t Silos = 0;
  int64_t DeadFiles = 0;
  int64_t CoupledPairs = 0;
  std::string Trend = "balanced";
  double FeatureRatio = 0;
  double BugRatio = 0;       // fix commits (velocity's classification) over all commits
  double RefactorRatio = 0;  // commits whose subject says "refactor" over all commits
  std::string Discipline = "no_data";
  double SelfMergeRatio = 0;
  std::string Governance = "no_data";
  double AICommitRatio = 0;
  double AIUnreviewedRatio = 0;
  int64_t AICommits = 0;
  int64_t AIUnreviewed = 0;
  int64_t BotCommits = 0;
};

// Where an analysis stands in the outputs that do not follow the run's order; kAbsent where it
// does not appear.
struct Places {
  static constexpr int kAbsent = -1;
  int Summary = kAbsent;    // the terminal summary, which leads with the file lists
  int Narrative = kAbsent;  // the page's executive summary and --fail-on
  int Cards = kAbsent;      // the page's headline figures
  int Block = kAbsent;      // the page's sections
};

// An analysis as a rule of the reports code-scanning tools read (SARIF, GitLab Code Quality), in
// plain text.
struct RuleText {
  std::string_view Name;   // words run together, as such tools show a rule ("FrequentlyChangedFile")
  std::string_view Short;  // one sentence: what a finding is
  std::string_view Full;   // what the analysis finds and why that is debt
  std::string_view Help;   // what to do about a finding
};

// A picture the page draws beside an analysis's section, as the data it draws; the report draws
// each kind. None when the analysis has nothing to draw for this run.
struct ChangeMapPicture {  // the files by size, shaded by their changes
  const std::vector<FileSize>* Files;
};
struct OwnershipPicture {  // who leads the files: silo owners and the bus factor
  const Trends* Of;
};
struct PairGraphPicture {  // file pairs as a graph, a line per pair
  std::vector<FilePair> Pairs;
};
struct AgePicture {  // how many files and lines are how old: the buckets of code_age
  const platform::Json* Ages;
};
using Picture = std::variant<std::monostate, ChangeMapPicture, OwnershipPicture, PairGraphPicture, AgePicture>;

struct Analysis {
  std::string_view Name = {};   // the key of its result and of its JSON
  std::string_view Title = {};  // its section's title
  AnalysisFn Run = nullptr;
  // The summary count that the items are the top of ("" when the items are not a ranked list):
  // fewer items than this total means the list was capped.
  std::string_view TotalsKey = {};
  // Every key the summary holds, in key order; OptionalKeys are written only when they apply.
  std::span<const std::string_view> SummaryKeys = {};
  std::span<const std::string_view> OptionalKeys = {};
  analyzer::Places Places = {};

  // Its section's severity, from its result alone; nullopt when the result gives the section
  // nothing to say.
  std::optional<Severity> (*SeverityOf)(const Result& r) = nullptr;
  // Its section's paragraph, at the severity SeverityOf gave.
  std::string (*Words)(const Result& r, const Severity& severity) = nullptr;
  // Whether its result says the window holds no commit at all; the report then speaks only
  // through analyses that KeepWhenDormant.
  bool (*Dormant)(const Result& r) = nullptr;
  bool KeepWhenDormant = false;

  // A ranked list: its columns, and its items' cells formatted for a view.
  std::span<const Column> Columns = {};
  std::vector<std::vector<std::string>> (*Rows)(const Items& items, View view) = nullptr;
  // A single record: its figures as a view shows them, lists within them cut to `rows` (all below 1).
  std::vector<Figure> (*Figures)(const Result& r, View view, int64_t rows) = nullptr;
  // The page's section: its anchor, title and lede (HTML text), and a table under the figures.
  std::string_view PageId = {}, PageTitle = {}, PageLede = {};
  std::optional<SubTable> (*PageTable)(const Result& r) = nullptr;
  // Headline cards at the top of the page; an absent result reads as an empty one.
  std::vector<Figure> (*Cards)(const Result& r, const Report& report) = nullptr;
  // Its share of the executive payload.
  void (*Payload)(const Result& r, PayloadFigures& out) = nullptr;
  // Its items read back from the JSON of a report (ItemsFromJSON<its item type or list>).
  Expected<analyzer::Items> (*ReadItems)(const platform::Json& items) = nullptr;
  // The shape of its items' JSON (ItemsShapeOf<the same type>).
  ItemsShape (*ItemShape)() = nullptr;
  // The item fields that name a finding from one run to the next (a file, a pair of files); none
  // for an analysis of the repository as a whole.
  std::span<const std::string_view> Identity = {};
  // Its rule in the reports for code-scanning tools; the analysis's Name is the rule's id.
  RuleText Rule = {};
  // One item of its list in a sentence, figures included, from the item's JSON object as the report
  // writes it (so that an item read back from an earlier report reads the same); nullptr for an
  // analysis of the repository as a whole, whose finding is its section's Words.
  std::string (*ItemMessage)(const platform::Json& item) = nullptr;
  // The level of one item of its list, by the rules its result was judged by (RulesOf), from the
  // item's JSON object (an item read back from a baseline reads the same); nullptr: the section's
  // severity.
  std::optional<Severity> (*ItemLevel)(const Result& r, const platform::Json& item) = nullptr;
  // The line of its file an item's finding points at, from the item's JSON object; nullptr: the first.
  int64_t (*ItemLine)(const platform::Json& item) = nullptr;
  // Lines a view shows under one item of its list (index: its place in the list), such as the
  // functions inside a hotspot file; nullptr: none.
  std::vector<std::string> (*ItemLines)(const Items& items, size_t index, View view) = nullptr;

  // The picture beside its page section, from its result and the run's extra figures.
  Picture (*PageFigure)(const Result& r, const Report& report) = nullptr;
  // What it counts month by month: Monthly adds to each month the counts of the window's commits
  // that fall in it (`months` says which), in the fields its Series name, in the order the outputs
  // show them. The first error of a listing is returned unchanged.
  Status (*Monthly)(const history::History& history, const policy::Policy& rules, const CommitMonths& months,
                    std::vector<MonthTrend>& out) = nullptr;
  std::span<const MonthSeries> Series = {};
  // Who leads the files changed in the window (Trends::Bus and ::SiloOwners), for the analysis that
  // decides who leads a file.
  Status (*Ownership)(const history::History& history, const policy::Policy& rules, Trends& out) = nullptr;
  // Work done once when the program starts, before any run (compiling its patterns); it may fail.
  Status (*Init)() = nullptr;
};

// An item's field read from its JSON object; a missing field, or one of another kind, reads as ""
// or 0 (an integer field read as a ratio is converted).
std::string ItemText(const platform::Json& item, std::string_view key);
int64_t ItemInt(const platform::Json& item, std::string_view key);
double ItemFloat(const platform::Json& item, std::string_view key);

// In the order a run computes them: the list in src/analyses/registry.cpp.
std::span<const Analysis> Analyses();

// Every analysis's start-up work, in run order; the first failure stops it.
Status InitAnalyses();

// The entry of that name, or nullptr.
const Analysis* FindAnalysis(std::string_view name);

// The analyses that appear in an output, in its order (Places::Summary, ::Narrative, ...).
std::vector<const Analysis*> AnalysesBy(int Places::*place);
// In terminal-summary order.
std::span<const Analysis* const> AnalysesForSummary();

// The value of the analysis's totals key in its summary (0 when it has none).
int64_t TotalOf(std::string_view name, const Summary& summary);

// The result of that analysis in a report, or nullptr.
const Result* ResultOf(const Report& report, std::string_view name);
// The same, an absent analysis reading as an empty result (no items, no summary).
const Result& ResultOrEmpty(const Report& report, std::string_view name);

// Whether an analysis's result says the window had no commits.
bool IsDormant(const Report& report);

// Each section's severity in narrative order, with the analysis it belongs to; sections with
// nothing to say, and those silenced by a dormant window, are left out.
struct SectionSeverity {
  const Analysis* Of;
  Severity Level;
};
std::vector<SectionSeverity> SectionSeverities(const Report& report);

// The payload figures of a report, each from the analysis that knows it.
PayloadFigures PayloadFiguresOf(const Report& report);

}  // namespace kestrova::analyzer
