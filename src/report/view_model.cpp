#include "report/view_model.h"

#include <cstdio>
#include <variant>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "analyzer/analyses.h"
#include "platform/gofmt.h"

namespace kestrova::report {

namespace {

bool isSep(char c) {
  return c == '/' || c == '\\';
}

// Length of a leading "C:" or "\\host\share" volume name.
size_t volumeLen(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    return 2;
  }
  if (p.size() >= 5 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2])) {
    size_t i = 3;
    while (i < p.size() && !isSep(p[i])) ++i;
    if (i + 1 < p.size() && !isSep(p[i + 1])) {
      size_t j = i + 1;
      while (j < p.size() && !isSep(p[j])) ++j;
      return j;
    }
  }
  return 0;
}

template <class T>
void takeList(const analyzer::Items& items, std::vector<Row<T>>& out) {
  const auto* v = items.template Get<std::vector<T>>();
  if (v == nullptr) return;
  out.reserve(v->size());
  for (const T& item : *v) out.push_back({item, derivedOf(item, static_cast<int64_t>(out.size()) + 1)});
}

template <class T>
std::optional<Row<T>> takeOne(const analyzer::Items& items) {
  const auto* item = items.template Get<T>();
  if (item == nullptr) return std::nullopt;
  return Row<T>{*item, derivedOf(*item)};
}

}  // namespace

std::string repoNameOf(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && isSep(path.back())) path.remove_suffix(1);
  path.remove_prefix(volumeLen(path));
  size_t i = path.size();
  while (i > 0 && !isSep(path[i - 1])) --i;
  path.remove_prefix(i);
  if (path.empty()) return "\\";
  return std::string(path);
}

std::string tableHint(int64_t returned, int64_t total) {
  if (returned < total) return "Showing top " + std::to_string(returned) + " of " + std::to_string(total);
  return std::to_string(returned) + " item(s)";
}

std::string disciplineDot(std::string_view signal) {
  if (signal == "exemplary") return "dot-ok";
  if (signal == "adequate") return "dot-warn";
  if (signal == "weak") return "dot-cost";
  return "dot-muted";
}

std::string governanceDot(std::string_view signal) {
  if (signal == "clean" || signal == "governed") return "dot-ok";
  if (signal == "partial") return "dot-warn";
  if (signal == "uncontrolled") return "dot-cost";
  return "dot-muted";
}

std::string severityDot(std::string_view severity) {
  if (severity == narrative::SeverityWarning) return "dot-warn";
  if (severity == narrative::SeverityCritical) return "dot-cost";
  return "dot-muted";
}

std::string percent(double ratio) {
  return platform::FormatFixed(ratio * 100.0, 0) + "%";
}

std::string highlightAboveHalf(double ratio, std::string_view cls) {
  if (!(ratio > 0.5)) return "";
  return " " + std::string(cls);
}

Derived derivedOf(const analyzer::HotspotItem& i, int64_t rank) {
  return {{"rank", std::to_string(rank)}, {"churn_ratio_2dp", platform::FormatFixed(i.ChurnRatio, 2)}};
}
Derived derivedOf(const analyzer::ComplexityChurnItem&, int64_t rank) {
  return {{"rank", std::to_string(rank)}};
}
Derived derivedOf(const analyzer::SiloItem& i, int64_t rank) {
  return {{"rank", std::to_string(rank)}, {"concentration_percent", percent(i.Concentration)}};
}
Derived derivedOf(const analyzer::DeadFileItem&, int64_t rank) {
  return {{"rank", std::to_string(rank)}};
}
Derived derivedOf(const analyzer::CouplingItem& i, int64_t rank) {
  return {{"rank", std::to_string(rank)}, {"coupling_ratio_2dp", platform::FormatFixed(i.CouplingRatio, 2)}};
}

Derived derivedOf(const analyzer::MergeDisciplineItem& m) {
  return {{"self_merges_highlight", highlightAboveHalf(m.SelfMergeRatio, "hl-cost")},
          {"self_merge_ratio_percent", percent(m.SelfMergeRatio)},
          {"reviewer_diversity_percent", percent(m.ReviewerDiversity)},
          {"avg_commits_per_merge_1dp", platform::FormatFixed(m.AvgCommitsPerMerge, 1)}};
}

Derived derivedOf(const analyzer::AIGovernanceItem& a) {
  return {{"ai_commits_highlight", highlightAboveHalf(a.AICommitRatio, "hl-warn")},
          {"ai_commit_ratio_percent", percent(a.AICommitRatio)},
          {"ai_unreviewed_highlight", highlightAboveHalf(a.AIUnreviewedRatio, "hl-cost")},
          {"ai_unreviewed_ratio_percent", percent(a.AIUnreviewedRatio)}};
}

std::string formatGeneratedAt(const std::tm& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min);
  return buf;
}

ViewModel buildViewModel(const std::vector<narrative::Section>& sections, const std::string& repoPath,
                         std::string_view version, const analyzer::Report& report) {
  return buildViewModel(sections, repoPath, version, report, std::chrono::system_clock::now());
}

ViewModel buildViewModel(const std::vector<narrative::Section>& sections, const std::string& repoPath,
                         std::string_view version, const analyzer::Report& report,
                         std::chrono::system_clock::time_point now) {
  ViewModel vm;
  vm.RepoName = repoNameOf(repoPath);
  vm.RepoPath = repoPath;
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  vm.GeneratedAt = formatGeneratedAt(local);
  vm.CLIVersion = std::string(version);
  vm.Options = report.Options;
  vm.Narrative.reserve(sections.size());
  for (const auto& s : sections) vm.Narrative.push_back({s, severityDot(s.Severity)});

  namespace name = analyzer::name;
  const auto find = [&](std::string_view n) { return analyzer::ResultOf(report, n); };
  // A ranked table: the rows and the summary total they are the top of.
  const auto table = [&](std::string_view n, auto& section) -> const analyzer::Result* {
    const analyzer::Result* r = find(n);
    if (r != nullptr) {
      takeList(r->Items, section.Rows);
      section.Total = analyzer::TotalOf(n, r->Summary);
    }
    return r;
  };

  if (const auto* r = table(name::Hotspots, vm.Hotspots)) {
    vm.Kpis.TotalCommits = analyzer::SummaryInt(r->Summary, "total_commits");
    vm.Kpis.TrackedFiles = analyzer::SummaryInt(r->Summary, "tracked_files");
  }
  table(name::ComplexityChurn, vm.ComplexityChurn);
  table(name::KnowledgeSilos, vm.KnowledgeSilos);
  if (table(name::DeadCode, vm.DeadCode)) vm.Kpis.DeadTotal = vm.DeadCode.Total;
  table(name::TemporalCoupling, vm.TemporalCoupling);
  if (const auto* r = find(name::VelocityTrend)) {
    const auto* items = r->Items.Get<std::vector<analyzer::VelocityTrendItem>>();
    if (items != nullptr && !items->empty()) vm.Kpis.FeatRatio = items->front().FeatRatio;
    vm.Kpis.TrendSignal = analyzer::SummaryText(r->Summary, "trend_signal");
  }
  vm.Kpis.FeatRatioPercent = percent(vm.Kpis.FeatRatio);
  if (const auto* r = find(name::MergeDiscipline)) {
    vm.MergeDiscipline = takeOne<analyzer::MergeDisciplineItem>(r->Items);
    vm.Discipline.Word = analyzer::SummaryText(r->Summary, "discipline_signal");
  }
  vm.Discipline.Dot = disciplineDot(vm.Discipline.Word);
  if (const auto* r = find(name::AIGovernance)) {
    vm.AIGovernance = takeOne<analyzer::AIGovernanceItem>(r->Items);
    vm.Governance.Word = analyzer::SummaryText(r->Summary, "governance_signal");
  }
  vm.Governance.Dot = governanceDot(vm.Governance.Word);
  return vm;
}

}  // namespace kestrova::report
