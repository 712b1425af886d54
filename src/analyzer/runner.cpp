#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "analyzer/analyzer.h"
#include "platform/dates.h"

namespace kestrova::analyzer {

namespace {

struct Entry {
  const char* name;
  AnalyzerFn run;
};

// The fixed order of a run.
constexpr std::array kAnalyzers{
    Entry{"hotspots", &RunHotspot},
    Entry{"dead_code", &RunDeadCode},
    Entry{"complexity_churn", &RunComplexityChurn},
    Entry{"velocity_trend", &RunVelocityTrend},
    Entry{"knowledge_silos", &RunKnowledgeSilo},
    Entry{"temporal_coupling", &RunTemporalCoupling},
    Entry{"merge_discipline", &RunMergeDiscipline},
    Entry{"ai_governance", &RunAIGovernance},
};

}  // namespace

std::vector<std::string> DefaultFileExtensions() {
  return {"php", "js", "ts", "py", "go", "rb"};
}

std::string gitSinceArg(int64_t months) {
  if (months < 1) months = 12;
  return std::to_string(months) + ".months ago";
}

ReportOptions buildReportOptions(int64_t months, int64_t maxResults, int64_t costPerDevDayCents,
                                 const std::vector<std::string>& extensions) {
  ReportOptions o;
  o.FileExtensions = extensions.empty() ? DefaultFileExtensions() : extensions;
  platform::Date today = platform::LocalToday();
  o.PeriodEnd = platform::FormatDate(today);
  o.PeriodStart = platform::FormatDate(platform::AddMonths(today, -static_cast<long long>(months)));
  o.CostPerDevDayCents = costPerDevDayCents;
  o.MaxResults = maxResults;
  return o;
}

namespace {

// The window queries of the eight analyses, in the order the analyses ask for them, so that two
// workers have them ready in time. Each is the exact command an analysis runs; the run's session hands
// its output to every analysis that asks.
std::vector<std::vector<std::string>> windowQueries(const std::string& since) {
  git::LogOptions records;
  records.Format = "format:\x1e%H\x1f%an\x1f%B";
  records.Since = since;
  git::LogOptions recordMerges = records;
  recordMerges.ExtraArgs = {"--merges"};
  git::LogOptions hashes;
  hashes.Format = "format:%H";
  hashes.Since = since;
  git::LogOptions merges;
  merges.Format = "format:%H::%an";
  merges.Since = since;
  merges.ExtraArgs = {"--merges"};
  git::LogOptions subjects;
  subjects.Format = "format:%s";
  subjects.Since = since;
  return {git::Git::LogArgs(hashes),
          git::Git::WindowNamesArgs(since),
          git::Git::LsFilesArgs(),
          git::Git::LogArgs(records),
          git::Git::LogArgs(recordMerges),
          git::Git::LogArgs(merges),
          git::Git::LogArgs(subjects)};
}

}  // namespace

bool PerItemQueriesRequested() {
  const char* v = std::getenv("KESTROVA_PER_ITEM_QUERIES");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

kestrova::Result<Report> RunAll(const Context& ctx, const git::Git& plain, int64_t months, int64_t maxResults,
                                int64_t costPerDevDayCents, const std::vector<std::string>& extensions) {
  // One session per run: each distinct git command runs once and the window queries start at once,
  // side by side. The first design, one query per merge and per dead file and nothing shared, stays
  // available for comparisons.
  const git::Git g = PerItemQueriesRequested() ? plain.WithPerItemQueries() : plain.ForRun();
  g.Prefetch(ctx, windowQueries(gitSinceArg(months)));
  std::map<std::string, Result> results;
  for (const Entry& e : kAnalyzers) {
    auto r = e.run(ctx, g, months, maxResults, costPerDevDayCents, extensions);
    if (!r) return Fail(std::move(r.error()));
    results.emplace(e.name, std::move(*r));
  }
  Report rep;
  rep.Options = buildReportOptions(months, maxResults, costPerDevDayCents, extensions);
  rep.Results = std::move(results);
  return rep;
}

}  // namespace kestrova::analyzer
