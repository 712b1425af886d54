#include "narrative/narrative.h"

#include <string_view>

#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "analyzer/analyses.h"
#include "narrative/text.h"

namespace kestrova::narrative {

namespace {

// An absent analyzer reads as an empty result: no items, no summary.
const analyzer::Result& resultOf(const analyzer::Report& report, std::string_view name) {
  static const analyzer::Result empty;
  const analyzer::Result* r = analyzer::ResultOf(report, name);
  return r == nullptr ? empty : *r;
}

const std::string kDormantContext =
    "The repository had no commits in the analysis window. Hotspot, silo, dead-code and coupling "
    "metrics are not meaningful on a dormant history \u2014 re-run with a longer --period window if "
    "you expect activity further back.";

}  // namespace

std::string replaceUnderscores(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '_') c = ' ';
  }
  return out;
}

bool isDormant(const analyzer::Report& report) {
  return analyzer::SummaryText(resultOf(report, analyzer::name::VelocityTrend).Summary, "trend_signal") == "no_data";
}

std::vector<Section> Build(const analyzer::Report& report) {
  std::vector<Section> out;
  out.reserve(5);
  const bool dormant = isDormant(report);
  if (auto s = velocitySection(resultOf(report, analyzer::name::VelocityTrend), dormant)) out.push_back(std::move(*s));
  if (dormant) {
    out.push_back(Section{"Analysis context", kDormantContext, Severity(SeverityInfo)});
    return out;
  }
  using SectionFn = std::optional<Section> (*)(const analyzer::Result&);
  namespace name = analyzer::name;
  static constexpr std::pair<std::string_view, SectionFn> rest[] = {
      {name::Hotspots, hotspotSection},
      {name::KnowledgeSilos, siloSection},
      {name::DeadCode, deadCodeSection},
      {name::TemporalCoupling, couplingSection},
      {name::MergeDiscipline, mergeDisciplineSection},
      {name::AIGovernance, aiGovernanceSection},
  };
  for (const auto& [name, fn] : rest) {
    if (auto s = fn(resultOf(report, name))) out.push_back(std::move(*s));
  }
  return out;
}

std::optional<Section> velocitySection(const analyzer::Result& r, bool dormant) {
  const auto* items = r.Items.Get<std::vector<analyzer::VelocityTrendItem>>();
  if (items == nullptr || items->empty()) return std::nullopt;
  Section s{"Velocity trend", "", Severity(SeverityInfo)};
  if (dormant) {
    s.Body = "No commits recorded in the analysis window. The repository appears dormant for this period.";
    return s;
  }
  std::string signal = analyzer::SummaryText(r.Summary, "trend_signal");
  if (signal.empty()) signal = "unknown";
  const bool heavy = signal == "maintenance_heavy";
  if (heavy) s.Severity = SeverityWarning;

  const auto& first = items->front();
  const int64_t total = first.FeatCommits + first.FixCommits + first.OtherCommits;
  s.Body = "Over the analysis window, this repository recorded " + Int(total) + " commits: " + Int(first.FeatCommits) +
           " feature commits, " + Int(first.FixCommits) + " fixes and " + Int(first.OtherCommits) +
           " other changes. The feature ratio stands at " + Percent(first.FeatRatio) + ", classifying the project as " +
           Quoted(replaceUnderscores(signal)) + ".";
  if (heavy) {
    s.Body +=
        " More time is spent fixing than shipping new value. This is a common signal of accumulated "
        "technical debt slowing down the team.";
  }
  return s;
}

std::optional<Section> hotspotSection(const analyzer::Result& r) {
  const auto* items = r.Items.Get<std::vector<analyzer::HotspotItem>>();
  if (items == nullptr || items->empty()) return std::nullopt;
  const auto& top = items->front();
  Section s{"Hotspots", "", Severity(top.ChurnCount >= 8 ? SeverityWarning : SeverityInfo)};
  s.Body = "Out of " + Int(analyzer::SummaryInt(r.Summary, "tracked_files")) + " tracked files and " +
           Int(analyzer::SummaryInt(r.Summary, "total_commits")) + " commits in the window, " +
           Int(static_cast<int64_t>(items->size())) +
           " files concentrate most of the change activity. The top hotspot is " + Quoted(top.Filepath) + " with " +
           Int(top.ChurnCount) + " commits \u2014 it is the strongest candidate for a focused refactoring effort.";
  return s;
}

std::optional<Section> siloSection(const analyzer::Result& r) {
  const auto* items = r.Items.Get<std::vector<analyzer::SiloItem>>();
  if (items == nullptr) return std::nullopt;
  const auto n = static_cast<int64_t>(items->size());
  Section s{"Knowledge silos", "", Severity(SeverityInfo)};
  if (n == 0) {
    s.Body =
        "No significant knowledge silos were detected. Ownership of files is well distributed across "
        "contributors.";
    return s;
  }
  if (n >= 10) {
    s.Severity = SeverityCritical;
  } else if (n >= 3) {
    s.Severity = SeverityWarning;
  }
  s.Body = Int(n) +
           " file(s) are owned by a single contributor above the 70% concentration threshold. This "
           "creates \"bus factor\" risk \u2014 if these contributors become unavailable, the team loses "
           "direct expertise on critical code. The most concentrated area is dominated by " +
           items->front().MainContributor + ".";
  if (n >= 10) {
    s.Body +=
        " This level of concentration is a serious organizational risk that should be addressed "
        "through pair programming, code review rotation, or targeted documentation.";
  }
  return s;
}

std::optional<Section> deadCodeSection(const analyzer::Result& r) {
  const int64_t tracked = analyzer::SummaryInt(r.Summary, "tracked_files");
  const int64_t dead = analyzer::SummaryInt(r.Summary, "dead_total");
  if (tracked == 0) return std::nullopt;
  const double ratio = static_cast<double>(dead) / static_cast<double>(tracked);
  Section s{"Dead code", "", Severity(SeverityInfo)};
  if (ratio >= 0.5) {
    s.Severity = SeverityCritical;
  } else if (ratio >= 0.25) {
    s.Severity = SeverityWarning;
  }
  s.Body = Int(dead) + " out of " + Int(tracked) + " tracked files (" + Percent(ratio) +
           ") have not been modified during the analysis period. These are candidates for review: "
           "either they are stable and valuable, or they are obsolete code that should be removed to "
           "reduce maintenance surface.";
  if (ratio >= 0.5) {
    s.Body +=
        " A dead code ratio above 50% strongly suggests the codebase contains large areas of "
        "forgotten or abandoned functionality.";
  }
  return s;
}

}  // namespace kestrova::narrative
