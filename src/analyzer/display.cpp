/*
 * Words the options and rules of a report for a reader: the time window, the scope the user chose
 * and what the policy left out. ScopeLines and PolicyLeftOutLines return label and text pairs,
 * adding a line only for a setting in force. The first needs just the options, while the second
 * also looks into the results for counts. The last two functions format single ratios.
 */
#include "analyzer/display.h"

#include <algorithm>

#include "analyzer/shared.h"
#include "history/history.h"
#include "platform/dates.h"
#include "platform/format.h"
#include "platform/strings.h"

namespace kestrova::analyzer {

// The start date appears only when the window was shortened to begin at the first commit;
// otherwise the number of months says it all.
std::string WindowText(int64_t requestedMonths, const ReportOptions& o, bool brief) {
  const std::string months = std::to_string(platform::WindowMonths(requestedMonths)) + " months";
  if (!o.FromFirstCommit) return brief ? "last " + months : "the last " + months;
  if (brief) return "whole history from " + o.PeriodStart;
  return "the whole history, from " + o.PeriodStart + " (the last " + months + " reach further back)";
}

std::vector<ScopeLine> ScopeLines(const ReportOptions& o) {
  std::vector<ScopeLine> out;
  if (o.Policy) out.push_back({"Policy", PolicyText(*o.Policy)});
  if (!o.Paths.empty()) out.push_back({"Folders", platform::Join(o.Paths, ", ")});
  if (!o.Include.empty()) out.push_back({"Include", platform::Join(o.Include, ", ")});
  if (!o.Exclude.empty()) out.push_back({"Exclude", platform::Join(o.Exclude, ", ")});
  if (o.ExcludeVendored) out.push_back({"Left out", "what .gitattributes marks vendored, generated or documentation"});
  if (o.Mailmap) out.push_back({"Authors", "as .mailmap names them"});
  // Returns early, so a line added below this point would be lost when no extensions are set.
  if (o.FileExtensions.empty()) return out;
  // One such entry outweighs any others in the list; otherwise "go" and "h" read ".go .h".
  const bool every =
      std::find(o.FileExtensions.begin(), o.FileExtensions.end(), history::kEveryExtension) != o.FileExtensions.end();
  std::string listed;
  for (const std::string& e : o.FileExtensions) listed += (listed.empty() ? "." : " .") + e;
  if (every) listed = "every extension";
  // Without --ext the counts of files (tracked, touched, dead) cover every extension; with it, the
  // list bounds them as it bounds the lists.
  out.push_back({"Files", o.CountsByExtension ? listed + " in lists and file counts"
                                              : listed + " in lists; every extension in file counts"});
  return out;
}

// Without rules on the report there is nothing to tell, and the list is empty.
std::vector<ScopeLine> PolicyLeftOutLines(const Report& report) {
  std::vector<ScopeLine> out;
  if (!report.Rules) return out;
  const policy::Policy& rules = *report.Rules;
  if (const auto& paths = rules.Scope.VendoredPaths; !paths.empty()) {
    // The first few name the kind; the rest are counted.
    constexpr size_t kNamed = 5;
    // The min keeps the end iterator inside a list shorter than five.
    std::vector<std::string> named(paths.begin(),
                                   paths.begin() + static_cast<std::ptrdiff_t>(std::min(kNamed, paths.size())));
    std::string text = "vendored and generated code: " + platform::Join(named, ", ");
    // The number is the total, not the rest: eight patterns show five and "(8 patterns)".
    if (paths.size() > kNamed) text += ", \u2026 (" + std::to_string(paths.size()) + " patterns)";
    out.push_back({"Left out", text});
  }
  if (rules.Mechanical.MaxFiles > 0 || !rules.Mechanical.Subjects.empty()) {
    std::vector<std::string> why;
    if (rules.Mechanical.MaxFiles > 0) why.push_back("over " + std::to_string(rules.Mechanical.MaxFiles) + " files");
    if (!rules.Mechanical.Subjects.empty()) why.push_back("a release-bump subject");
    const std::string what =
        " (" + platform::Join(why, " or ") + ") from hotspots, knowledge silos and temporal coupling";
    // This wording without a number stands when no result carries the count. The loop stops at the
    // first result that does, as adding up several could count a commit more than once.
    std::string text = "mechanical commits" + what;
    for (const auto& [name, result] : report.Results) {
      if (!result.Summary.contains(std::string(history::kMechanicalCommitsKey))) continue;
      const int64_t n = SummaryInt(result.Summary, std::string(history::kMechanicalCommitsKey));
      text = std::to_string(n) + (n == 1 ? " mechanical commit" : " mechanical commits") + what;
      break;
    }
    out.push_back({"Left out", text});
  }
  if (rules.Scope.TrackedOnly) out.push_back({"Left out", "files no longer tracked, from every list"});
  if (rules.Coupling.SkipOwnTests) {
    std::string text = "pairs of a file and its own test, from temporal coupling";
    // The key is looked up first, so a count that was not recorded is not shown as 0 pairs.
    if (const auto it = report.Results.find("temporal_coupling");
        it != report.Results.end() && it->second.Summary.contains("own_test_pairs_left_out")) {
      const int64_t n = SummaryInt(it->second.Summary, "own_test_pairs_left_out");
      text = std::to_string(n) + (n == 1 ? " pair" : " pairs") + " of a file and its own test, from temporal coupling";
    }
    out.push_back({"Left out", text});
  }
  return out;
}

// Takes a fraction, not a percentage: 0.256 with one decimal gives "25.6%". Nothing is clamped, so
// 1.5 gives 150%.
std::string FormatPercent(double ratio, int decimals) {
  return platform::FormatFixed(ratio * 100.0, decimals) + "%";
}

// The leading space lets the result be appended straight to other class names. Exactly 0.5 gives
// "", and so does NaN, because the comparison is negated.
std::string HighlightAboveHalf(double ratio, std::string_view cls) {
  if (!(ratio > 0.5)) return "";
  return " " + std::string(cls);
}

}  // namespace kestrova::analyzer
