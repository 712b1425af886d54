#pragma once
// The outcome of one analysis run: the options it ran with and one Result per analyzer.
//
// Note on names: inside kestrova::analyzer, `Result` is the analyzer result record below; the
// error-carrying std::expected alias is spelled Expected<T> there.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/json.h"

namespace kestrova::analyzer {

// A summary value is a count, a ratio or a signal word.
using SummaryValue = std::variant<int64_t, double, std::string>;
// Ordered by key bytes, which is the order every writer uses.
using Summary = std::map<std::string, SummaryValue>;

struct HotspotItem {
  std::string Filepath;
  int64_t ChurnCount = 0;
  double ChurnRatio = 0;
};

struct DeadFileItem {
  std::string Filepath;
  std::string LastModifiedAt;
};

struct ComplexityChurnItem {
  std::string Filepath;
  int64_t ChurnCount = 0;
  int64_t LineCount = 0;
  int64_t Score = 0;
};

struct VelocityTrendItem {
  int64_t FeatCommits = 0;
  int64_t FixCommits = 0;
  int64_t OtherCommits = 0;
  double FeatRatio = 0;
};

struct SiloItem {
  std::string Filepath;
  std::string MainContributor;
  int64_t MainContributorCommits = 0;
  int64_t TotalCommits = 0;
  double Concentration = 0;
};

struct CouplingItem {
  std::string FileA;
  std::string FileB;
  int64_t SharedCommits = 0;
  double CouplingRatio = 0;
};

struct MergeDisciplineItem {
  int64_t TotalMerges = 0;
  int64_t SelfMerges = 0;
  double SelfMergeRatio = 0;
  int64_t UniqueReviewers = 0;
  double ReviewerDiversity = 0;
  double AvgCommitsPerMerge = 0;
};

struct AISignature {
  std::string Tool;
  std::string Pattern;
  int64_t Count = 0;
};

struct AIGovernanceItem {
  int64_t TotalCommits = 0;
  int64_t AICommits = 0;
  double AICommitRatio = 0;
  int64_t AIUnreviewed = 0;
  double AIUnreviewedRatio = 0;
  int64_t BotCommits = 0;
  std::vector<AISignature> AISignatures;
};

// What an analyzer found: a list of its records, or one record. monostate = nothing (only in
// hand-made reports; analyzers always fill it).
using Items = std::variant<std::monostate, std::vector<HotspotItem>, std::vector<DeadFileItem>,
                           std::vector<ComplexityChurnItem>, std::vector<VelocityTrendItem>, std::vector<SiloItem>,
                           std::vector<CouplingItem>, MergeDisciplineItem, AIGovernanceItem>;

struct Result {
  std::string Name;
  analyzer::Items Items;
  analyzer::Summary Summary;
  int64_t ExecutionMS = 0;
};

struct ReportOptions {
  int64_t CostPerDevDayCents = 0;
  std::vector<std::string> FileExtensions;
  int64_t MaxResults = 0;
  std::string PeriodEnd;
  std::string PeriodStart;
  std::vector<std::string> Paths;  // the folders the run was limited to; written only when there are some
};

struct Report {
  ReportOptions Options;
  std::map<std::string, Result> Results;
};

// Lenient summary readers: a missing key or a value of another kind reads as 0, 0.0 or "".
// A count stored as a double is truncated toward zero; a ratio stored as an integer is converted.
int64_t SummaryInt(const Summary& s, const std::string& key);
double SummaryFloat(const Summary& s, const std::string& key);
std::string SummaryText(const Summary& s, const std::string& key);

// The number of records in Items: list length, 1 for a single record, 0 for nothing.
int64_t ItemsLen(const Items& items);

// JSON form of the report and its parts (records in declared order, maps in key order).
platform::Json ToJSON(const Report& r);
platform::Json ToJSON(const Result& r);
platform::Json ToJSON(const Items& items);
platform::Json ToJSON(const Summary& s);

}  // namespace kestrova::analyzer
