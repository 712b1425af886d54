#pragma once
// A report written earlier (`analyze --output json`) read back, and what changed between it and
// this run: new and resolved items per list, items whose figures moved, summary figures and
// section severities before and after. Every output that shows the change reads this one model.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyzer/analyses.h"
#include "analyzer/model.h"
#include "platform/json.h"

namespace kestrova::analyzer {

// The report format this version writes and reads. Its JSON carries no number while the format is
// 1; a later format that changes or removes a key writes "format": N at the top.
inline constexpr int64_t kReportFormat = 1;

// A report read back from its JSON: options and results, items typed as the analyses made them
// (so that the same severity rules apply). `name` is said in errors. Refused: text that is not
// JSON, JSON that is not a report of this program, a report of a later format.
Expected<Report> ReadReport(std::string_view text, const std::string& name);

// ReadReport of a file; an unreadable file is an error naming it.
Expected<Report> LoadReport(const std::string& path);

// A figure before and after: a summary value or an item's field. A value absent on one side is
// std::nullopt (a figure this version adds, a key the baseline's version did not write).
struct FigureChange {
  std::string Key;
  std::optional<SummaryValue> Before, After;
};

// An item present in both runs whose figures moved; the item as this run lists it.
struct ItemChange {
  platform::Json Item;
  std::vector<FigureChange> Figures;
};

struct AnalysisChange {
  const Analysis* Of = nullptr;
  // The section's severity in each report (nullopt: the section had nothing to say).
  std::optional<Severity> Before, After;
  // Summary figures that moved, in key order.
  std::vector<FigureChange> Figures;
  // Items of a list analysis (Analysis::Identity), as the JSON writes them: listed now and not in
  // the baseline, listed in the baseline and not now, in both with figures that moved.
  std::vector<platform::Json> New, Resolved;
  std::vector<ItemChange> Changed;
  int64_t Unchanged = 0;
  // This run's items by identity (IdentityOf): "new", "updated" or "unchanged", and where an
  // updated one is in Changed.
  std::unordered_map<std::string, std::string_view> States;
  std::unordered_map<std::string, size_t> ChangedAt;

  // Its severity rose (a section with something to say outranks one without).
  bool Worse() const;
  // Nothing moved: same severity, figures and items.
  bool Same() const;
};

struct Comparison {
  std::string File;      // the baseline as given on the command line
  ReportOptions Before;  // the baseline's options
  // What differs between the two runs' windows, caps and scopes, in words; empty when they match.
  std::vector<std::string> Notes;
  // One per analysis present in either report, in the order a run computes them.
  std::vector<AnalysisChange> Analyses;

  const AnalysisChange* Of(std::string_view analysis) const;
};

// The change from baseline to current.
Comparison Compare(const Report& baseline, const Report& current, std::string file);

// The key naming an item across runs: its Identity fields joined (empty for an analysis without).
std::string IdentityOf(const Analysis& a, const platform::Json& item);

// An analysis's items as the JSON report writes them (strings made valid UTF-8): the form every
// comparison reads, for this run's items as for the baseline's.
platform::Json AsWritten(const Items& items);

// How an item of this run (AsWritten) stands against the baseline: "new", "updated" or "unchanged"
// ("" for an item the run did not list).
std::string_view StateOf(const AnalysisChange& change, const platform::Json& item);
// Its figures that moved, when it is "updated"; else nullptr.
const ItemChange* ChangeOf(const AnalysisChange& change, const platform::Json& item);

// Severities ordered for comparison: none < info < warning < critical.
int SeverityRank(const std::optional<Severity>& s);

// The comparison as the JSON report's "baseline" key.
platform::Json ToJSON(const Comparison& c);

}  // namespace kestrova::analyzer
