#pragma once
// The report flattened for the page: typed figures and row lists, every summary already read.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/model.h"
#include "narrative/narrative.h"

namespace kestrova::report {

struct Kpis {
  int64_t TotalCommits = 0;
  int64_t TrackedFiles = 0;
  double FeatRatio = 0;
  std::string TrendSignal;
  int64_t DeadTotal = 0;
};

// Rows as the analyzer returned them, and the summary figure they are measured against.
template <class T>
struct TableSection {
  std::vector<T> Items;
  int64_t Total = 0;

  bool Capped() const { return Returned() < Total; }
  int64_t Returned() const { return static_cast<int64_t>(Items.size()); }
};

struct ViewModel {
  std::string RepoName;
  std::string RepoPath;
  std::string GeneratedAt;
  std::string CLIVersion;
  analyzer::ReportOptions Options;
  report::Kpis Kpis;
  std::vector<narrative::Section> Narrative;
  TableSection<analyzer::HotspotItem> Hotspots;
  TableSection<analyzer::ComplexityChurnItem> ComplexityChurn;
  TableSection<analyzer::SiloItem> KnowledgeSilos;
  TableSection<analyzer::DeadFileItem> DeadCode;
  TableSection<analyzer::CouplingItem> TemporalCoupling;
  std::optional<analyzer::MergeDisciplineItem> MergeDiscipline;
  std::string DisciplineSignal;
  std::optional<analyzer::AIGovernanceItem> AIGovernance;
  std::string GovernanceSignal;
};

// Generated time taken from the local clock now.
ViewModel buildViewModel(const std::vector<narrative::Section>& sections, const std::string& repoPath,
                         std::string_view version, const analyzer::Report& report);
// The same with the generation time given, so the page can be made reproducible.
ViewModel buildViewModel(const std::vector<narrative::Section>& sections, const std::string& repoPath,
                         std::string_view version, const analyzer::Report& report,
                         std::chrono::system_clock::time_point now);

// The last element of a path, with both '/' and '\\' as separators and a drive or UNC volume
// dropped: "" and "." give ".", separators only give "\\".
std::string repoNameOf(std::string_view path);

// "YYYY-MM-DD HH:MM" of a broken-down local time.
std::string formatGeneratedAt(const std::tm& local);

}  // namespace kestrova::report
