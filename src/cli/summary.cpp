/*
 * Turns a finished report into one block of plain text. The header gives the path, window and
 * scope, then each analysis with a result gets a headline and its summary figures. If the report
 * carries a baseline, a closing part adds one changeLine per compared analysis. The path, scope
 * values, baseline notes and text figures pass through platform::VisibleText on their way into the
 * string.
 */
#include "cli/summary.h"

#include "analyzer/analyses.h"
#include "analyzer/baseline.h"
#include "analyzer/display.h"
#include "platform/format.h"
#include "platform/strings.h"

namespace kestrova::cli {

// Once integer and double are ruled out, the value has to be a string: std::get throws
// std::bad_variant_access for anything else, so a new alternative in SummaryValue needs its own
// branch here. The tables print their baseline figures through this too.
std::string summaryValueText(const analyzer::SummaryValue& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return platform::FormatFloatV(*d);
  return platform::VisibleText(std::get<std::string>(v));
}

namespace {

// A figure that exists on one side only still reads as a move, such as "none → 5".
std::string optionalValueText(const std::optional<analyzer::SummaryValue>& v) {
  return v ? summaryValueText(*v) : "none";
}

std::string severityText(const std::optional<analyzer::Severity>& s) {
  return s ? *s : "nothing to say";
}

// "hotspots: warning, was info · 2 new, 1 resolved, 3 changed · total_commits 500 → 585": what moved
// in one analysis since the baseline.
std::string changeLine(const analyzer::AnalysisChange& c) {
  std::vector<std::string> parts;
  // An unchanged severity is named once, without "was"; if neither side has one, this part is left
  // out.
  if (c.Before != c.After) {
    parts.push_back(severityText(c.After) + ", was " + severityText(c.Before));
  } else if (c.After) {
    parts.push_back(*c.After);
  }
  // Items are counted only for an analysis with identity fields. Zero counts are dropped, so 2, 0
  // and 3 give "2 new, 3 changed".
  if (!c.Of->Identity.empty()) {
    std::vector<std::string> counts;
    for (const auto& [n, word] : {std::pair{c.New.size(), "new"}, std::pair{c.Resolved.size(), "resolved"},
                                  std::pair{c.Changed.size(), "changed"}}) {
      if (n > 0) counts.push_back(std::to_string(n) + " " + word);
    }
    if (!counts.empty()) parts.push_back(platform::Join(counts, ", "));
  }
  std::vector<std::string> figures;
  for (const analyzer::FigureChange& f : c.Figures) {
    figures.push_back(f.Key + " " + optionalValueText(f.Before) + " \u2192 " + optionalValueText(f.After));
  }
  if (!figures.empty()) parts.push_back(platform::Join(figures, ", "));
  // This follows an unchanged severity where there is one: "hotspots: warning · no change".
  if (c.Same()) parts.push_back("no change");
  return std::string(c.Of->Name) + ": " + platform::Join(parts, " \u00b7 ") + "\n";
}

}  // namespace

std::string renderSummary(const std::string& repoPath, int64_t months, const analyzer::Report& report) {
  std::string s = "Kestrova \u00b7 analyzing " + platform::VisibleText(repoPath) + " over " +
                  analyzer::WindowText(months, report.Options) +
                  (report.Options.AsOf ? " to " + analyzer::WindowEndText(*report.Options.AsOf) : "") + "\n";
  for (const analyzer::ScopeLine& line : analyzer::ScopeLines(report.Options))
    s += line.Label + ": " + platform::VisibleText(line.Value) + "\n";
  for (const analyzer::ScopeLine& line : analyzer::PolicyLeftOutLines(report))
    s += line.Label + ": " + platform::VisibleText(line.Value) + "\n";
  s += "\n";
  for (const analyzer::Analysis* a : analyzer::AnalysesForSummary()) {
    const analyzer::Result* found = analyzer::ResultOf(report, a->Name);
    // An analysis without a result in this report gets no headline at all.
    if (found == nullptr) continue;
    const analyzer::Result& r = *found;
    int64_t count = analyzer::ItemsLen(r.Items);
    int64_t total = analyzer::ItemsFound(a->Name, r, report.Options.MaxResults);
    s += a->Name;
    s += " \u00b7 " + std::to_string(r.ExecutionMS) + "ms \u00b7 ";
    // With 50 items kept of 120 found this prints "50/120 items"; otherwise the plain count is
    // enough.
    if (count < total) {
      s += std::to_string(count) + "/" + std::to_string(total) + " items (capped by --max-results)\n";
    } else {
      s += std::to_string(count) + " items\n";
    }
    for (const auto& [key, value] : r.Summary) s += "  " + key + ": " + summaryValueText(value) + "\n";
  }
  if (report.Baseline) {
    const analyzer::Comparison& c = *report.Baseline;
    s += "\nSince the baseline " + platform::VisibleText(c.File) + " (" + platform::VisibleText(c.Before.PeriodStart) +
         " to " + platform::VisibleText(c.Before.PeriodEnd) + "):\n";
    for (const std::string& note : c.Notes) s += "  " + platform::VisibleText(note) + "\n";
    for (const analyzer::AnalysisChange& a : c.Analyses) s += changeLine(a);
  }
  return s;
}

}  // namespace kestrova::cli
