#include "report/view_model.h"

#include <cstdio>
#include <variant>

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

int64_t intFromSummary(const analyzer::Summary& s, const std::string& key) {
  return narrative::intSummary(s, key);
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

  const auto find = [&](const char* name) -> const analyzer::Result* {
    auto it = report.Results.find(name);
    return it == report.Results.end() ? nullptr : &it->second;
  };

  if (const auto* r = find("hotspots")) {
    takeList(r->Items, vm.Hotspots.Items);
    vm.Hotspots.Total = intFromSummary(r->Summary, "tracked_files");
    vm.Kpis.TotalCommits = intFromSummary(r->Summary, "total_commits");
    vm.Kpis.TrackedFiles = intFromSummary(r->Summary, "tracked_files");
  }
  if (const auto* r = find("complexity_churn")) {
    takeList(r->Items, vm.ComplexityChurn.Items);
    vm.ComplexityChurn.Total = intFromSummary(r->Summary, "files_considered");
  }
  if (const auto* r = find("knowledge_silos")) {
    takeList(r->Items, vm.KnowledgeSilos.Items);
    vm.KnowledgeSilos.Total = intFromSummary(r->Summary, "silos_found");
  }
  if (const auto* r = find("dead_code")) {
    takeList(r->Items, vm.DeadCode.Items);
    vm.DeadCode.Total = intFromSummary(r->Summary, "dead_total");
    vm.Kpis.DeadTotal = vm.DeadCode.Total;
  }
  if (const auto* r = find("temporal_coupling")) {
    takeList(r->Items, vm.TemporalCoupling.Items);
    vm.TemporalCoupling.Total = intFromSummary(r->Summary, "pairs_above_threshold");
  }
  if (const auto* r = find("velocity_trend")) {
    const auto* items = std::get_if<std::vector<analyzer::VelocityTrendItem>>(&r->Items);
    if (items != nullptr && !items->empty()) vm.Kpis.FeatRatio = items->front().FeatRatio;
    vm.Kpis.TrendSignal = narrative::textSummary(r->Summary, "trend_signal");
  }
  if (const auto* r = find("merge_discipline")) {
    if (const auto* item = std::get_if<analyzer::MergeDisciplineItem>(&r->Items)) vm.MergeDiscipline = *item;
    vm.DisciplineSignal = narrative::textSummary(r->Summary, "discipline_signal");
  }
  if (const auto* r = find("ai_governance")) {
    if (const auto* item = std::get_if<analyzer::AIGovernanceItem>(&r->Items)) vm.AIGovernance = *item;
    vm.GovernanceSignal = narrative::textSummary(r->Summary, "governance_signal");
  }
  return vm;
}

}  // namespace kestrova::report
