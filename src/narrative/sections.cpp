// Coupling, merge-discipline and AI-governance sections.
#include <variant>

#include "analyses/temporal_coupling/temporal_coupling.h"
#include "narrative/narrative.h"
#include "narrative/text.h"

namespace kestrova::narrative {

std::optional<Section> couplingSection(const analyzer::Result& r) {
  const auto* items = r.Items.Get<std::vector<analyzer::CouplingItem>>();
  if (items == nullptr) return std::nullopt;
  const auto n = static_cast<int64_t>(items->size());
  Section s{"Temporal coupling", "", Severity(n >= 10 ? SeverityWarning : SeverityInfo)};
  if (n == 0) {
    s.Body =
        "No significant temporal coupling detected. Files tend to evolve independently \u2014 a positive "
        "signal for modularity.";
    return s;
  }
  s.Body = Int(n) +
           " file pair(s) are modified together in the same commit more than 50% of the time. These "
           "hidden dependencies make changes riskier \u2014 touching one file often forces touching the "
           "other, even when that is not obvious from the code structure.";
  return s;
}

std::optional<Section> mergeDisciplineSection(const analyzer::Result& r) {
  Section s{"Merge discipline", "", Severity(SeverityInfo)};
  const std::string signal = analyzer::SummaryText(r.Summary, "discipline_signal");
  if (signal.empty() || signal == "no_data") {
    s.Body =
        "No merge commits detected in the analysis window. The team may use squash merges or rebase "
        "workflows \u2014 merge discipline metrics require standard merge commits to produce meaningful "
        "results.";
    return s;
  }
  s.Body = "Over the analysis window, " + Int(analyzer::SummaryInt(r.Summary, "total_merges")) +
           " merge commits were performed by " + Int(analyzer::SummaryInt(r.Summary, "unique_reviewers")) +
           " distinct reviewers. " + Int(analyzer::SummaryInt(r.Summary, "self_merges")) + " merges (" +
           Percent(analyzer::SummaryFloat(r.Summary, "self_merge_ratio")) +
           ") were self-merges where the merger was also the sole author of the merged code.";
  if (signal == "weak") {
    s.Severity = SeverityCritical;
    s.Body +=
        " Review discipline is weak \u2014 most code is merged by its own author without external "
        "review. This increases the risk of bugs and knowledge silos. Enforce pull request reviews as "
        "a team practice.";
  } else if (signal == "adequate") {
    s.Severity = SeverityWarning;
    s.Body +=
        " Review discipline is moderate. Consider reducing self-merges by requiring at least one "
        "external review before merging.";
  } else if (signal == "solo") {
    s.Body +=
        " This appears to be a solo project or a team with a single integrator. Merge discipline "
        "metrics are less meaningful in this context.";
  } else if (signal == "exemplary") {
    s.Body +=
        " The team demonstrates strong review discipline \u2014 code is consistently reviewed by "
        "someone other than the author before merging.";
  }
  return s;
}

std::optional<Section> aiGovernanceSection(const analyzer::Result& r) {
  const std::string signal = analyzer::SummaryText(r.Summary, "governance_signal");
  if (signal.empty() || signal == "no_data") return std::nullopt;
  const int64_t total = analyzer::SummaryInt(r.Summary, "total_commits");
  const int64_t bots = analyzer::SummaryInt(r.Summary, "bot_commits");
  Section s{"AI governance", "", Severity(SeverityInfo)};
  if (signal == "clean") {
    s.Body = "Out of " + Int(total) + " commits in the analysis window, no AI-generated code signatures were detected.";
    if (bots >= 1) {
      s.Body += " " + Int(bots) + " bot commits (dependency updates, CI automations) were identified separately.";
    }
    return s;
  }
  s.Body = "Out of " + Int(total) + " commits, " + Int(analyzer::SummaryInt(r.Summary, "ai_commits")) + " (" +
           Percent(analyzer::SummaryFloat(r.Summary, "ai_commit_ratio")) +
           ") carry AI-generated code signatures. Of these AI commits, " +
           Int(analyzer::SummaryInt(r.Summary, "ai_unreviewed")) + " (" +
           Percent(analyzer::SummaryFloat(r.Summary, "ai_unreviewed_ratio")) +
           ") were merged without evidence of human review.";
  if (bots >= 1) s.Body += " Additionally, " + Int(bots) + " bot commits were detected.";
  if (signal == "uncontrolled") {
    s.Severity = SeverityCritical;
    s.Body +=
        " A significant portion of AI-generated code is merged without human review. This is a quality "
        "and governance risk \u2014 AI tools can introduce subtle bugs, security vulnerabilities, and "
        "unnecessary complexity. Enforce mandatory code reviews for all contributions.";
  } else if (signal == "partial") {
    s.Severity = SeverityWarning;
    s.Body +=
        " Some AI-generated code is reaching the codebase without formal review. Consider enforcing "
        "pull request reviews for all AI-assisted contributions to maintain quality standards.";
  } else if (signal == "governed") {
    s.Body +=
        " AI-assisted code is present but appears well-governed \u2014 virtually all AI commits went "
        "through a review process before merging.";
  }
  return s;
}

}  // namespace kestrova::narrative
