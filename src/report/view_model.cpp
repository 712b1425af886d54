#include "report/view_model.h"

#include <cstdio>
#include <variant>

#include "analyzer/analyses.h"

namespace kestrova::report {

namespace {

bool isSep(char c) { return c == '/' || c == '\\'; }

// Length of a leading "C:" or "\\host\share" volume name.
size_t volumeLen(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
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
void takeList(const analyzer::Items& items, std::vector<T>& out) {
  if (const auto* v = std::get_if<std::vector<T>>(&items)) out = *v;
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

std::string formatGeneratedAt(const std::tm& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min);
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
  vm.Narrative = sections;

  namespace name = analyzer::name;
  const auto find = [&](std::string_view n) { return analyzer::ResultOf(report, n); };
  // A ranked table: the rows and the summary total they are the top of.
  const auto table = [&](std::string_view n, auto& section) -> const analyzer::Result* {
    const analyzer::Result* r = find(n);
    if (r != nullptr) {
      takeList(r->Items, section.Items);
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
    const auto* items = std::get_if<std::vector<analyzer::VelocityTrendItem>>(&r->Items);
    if (items != nullptr && !items->empty()) vm.Kpis.FeatRatio = items->front().FeatRatio;
    vm.Kpis.TrendSignal = analyzer::SummaryText(r->Summary, "trend_signal");
  }
  if (const auto* r = find(name::MergeDiscipline)) {
    if (const auto* item = std::get_if<analyzer::MergeDisciplineItem>(&r->Items)) vm.MergeDiscipline = *item;
    vm.DisciplineSignal = analyzer::SummaryText(r->Summary, "discipline_signal");
  }
  if (const auto* r = find(name::AIGovernance)) {
    if (const auto* item = std::get_if<analyzer::AIGovernanceItem>(&r->Items)) vm.AIGovernance = *item;
    vm.GovernanceSignal = analyzer::SummaryText(r->Summary, "governance_signal");
  }
  return vm;
}

}  // namespace kestrova::report
