#pragma once
// The report flattened for the page: typed figures and row lists, every summary already read, and
// every choice the page shows already made (status dots, highlights, printed figures, ranks, which
// tables appear, their hints), so the template only substitutes and loops.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyzer/model.h"
#include "narrative/narrative.h"

namespace kestrova::report {

// Texts the page shows beside an item's own fields, each under a key of its own next to the
// item's JSON field names.
using Derived = std::vector<std::pair<std::string_view, std::string>>;

// An item as the page shows it.
template <class T>
struct Row {
  T Item;
  report::Derived Derived;
};

struct Kpis {
  int64_t TotalCommits = 0;
  int64_t TrackedFiles = 0;
  double FeatRatio = 0;
  std::string FeatRatioPercent;
  std::string TrendSignal;
  int64_t DeadTotal = 0;
};

// Rows as the analyzer returned them, and the summary figure they are measured against.
template <class T>
struct TableSection {
  std::vector<Row<T>> Rows;
  int64_t Total = 0;

  // An empty list shows no table, whatever its total.
  bool Shown() const { return !Rows.empty(); }
  bool Capped() const { return Returned() < Total; }
  int64_t Returned() const { return static_cast<int64_t>(Rows.size()); }
  std::string Hint() const;
};

struct Story {
  narrative::Section Section;
  std::string Dot;
};

struct Signal {
  std::string Word;
  std::string Dot;
};

struct ViewModel {
  std::string RepoName;
  std::string RepoPath;
  std::string GeneratedAt;
  std::string CLIVersion;
  analyzer::ReportOptions Options;
  report::Kpis Kpis;
  std::vector<Story> Narrative;
  TableSection<analyzer::HotspotItem> Hotspots;
  TableSection<analyzer::ComplexityChurnItem> ComplexityChurn;
  TableSection<analyzer::SiloItem> KnowledgeSilos;
  TableSection<analyzer::DeadFileItem> DeadCode;
  TableSection<analyzer::CouplingItem> TemporalCoupling;
  std::optional<Row<analyzer::MergeDisciplineItem>> MergeDiscipline;
  Signal Discipline;
  std::optional<Row<analyzer::AIGovernanceItem>> AIGovernance;
  Signal Governance;

  bool SummaryShown() const { return !Narrative.empty(); }
  bool SignaturesShown() const { return AIGovernance && !AIGovernance->Item.AISignatures.empty(); }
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

// "Showing top N of T" for a capped list, "N item(s)" otherwise.
std::string tableHint(int64_t returned, int64_t total);

template <class T>
std::string TableSection<T>::Hint() const {
  return tableHint(Returned(), Total);
}

// Status dot classes ("dot-ok", "dot-warn", "dot-cost", "dot-muted") of the signal words.
std::string disciplineDot(std::string_view signal);
std::string governanceDot(std::string_view signal);
std::string severityDot(std::string_view severity);

// A ratio as a whole percentage: the ratio times 100 in floating point, then printed as %.0f
// prints it (an exact half to the even digit), so 0.165 shows as "16%" and 0.625 as "62%".
std::string percent(double ratio);

// A class appended to a figure's class list when its ratio is above one half, else "".
std::string highlightAboveHalf(double ratio, std::string_view cls);

// What each kind of item shows beside its fields; `rank` is 1-based.
Derived derivedOf(const analyzer::HotspotItem& i, int64_t rank);
Derived derivedOf(const analyzer::ComplexityChurnItem& i, int64_t rank);
Derived derivedOf(const analyzer::SiloItem& i, int64_t rank);
Derived derivedOf(const analyzer::DeadFileItem& i, int64_t rank);
Derived derivedOf(const analyzer::CouplingItem& i, int64_t rank);
Derived derivedOf(const analyzer::MergeDisciplineItem& m);
Derived derivedOf(const analyzer::AIGovernanceItem& a);

}  // namespace kestrova::report
