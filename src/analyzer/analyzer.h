#pragma once
// The analysis run: the analyses of the registry, one after another, into one Report.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analyzer/model.h"
#include "analyzer/shared.h"
#include "git/git.h"
#include "history/history.h"
#include "platform/context.h"
#include "platform/error.h"
#include "policy/policy.h"

namespace kestrova::analyzer {

// What every analysis reads: the run's history, already in its scope, and the run's settings.
struct RunInputs {
  const Context& Ctx;
  const history::History& Repo;
  int64_t Months = 0;
  int64_t MaxResults = 0;
  int64_t CostPerDevDayCents = 0;
  std::vector<std::string> Extensions;
  // The rules the analyses judge by: thresholds, keywords, patterns.
  const policy::Policy& Rules = policy::Standard();
  // --as-of: the moment the window ends, which ages are counted to; none: now.
  std::optional<int64_t> End = std::nullopt;
  // Dead code dates the files it lists; a run that reads only which files are dead (a review)
  // spares the walk, which for a whole list reads the whole history.
  bool DateDeadFiles = true;
};

using AnalysisFn = Expected<Result> (*)(const RunInputs& in);

// Runs the analyzers in their fixed order; the first error ends the run and is returned unchanged.
// The analyses share one session of git outputs; with KESTROVA_PER_ITEM_QUERIES set they instead run
// the first design's per-merge and per-file queries and share nothing (for comparisons).
Expected<Report> RunAll(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions);
// What a run adds beside the analyses' results.
struct RunExtras {
  bool Trends = false;     // the window month by month and who leads its files (Report::Trends)
  bool FileSizes = false;  // every tracked file's lines and changes (Report::FileSizes)
  // Where what the run learns of the history is kept for later runs (GitHistory::Open); none: nothing.
  std::optional<std::string> CacheDir = std::nullopt;
  // The rules of the run; none: the standard profile's.
  std::shared_ptr<const policy::Policy> Rules = nullptr;
  // --as-of: the window ends there, not now, and the report gives no timings (ExecutionMS 0), so
  // that the same command gives the same bytes. The history given to RunAll must end there too.
  std::optional<WindowEnd> AsOf = std::nullopt;
  bool DateDeadFiles = true;  // RunInputs::DateDeadFiles
  // Knowledge that has left (Report::FormerContributors), also when the rules enable it.
  bool FormerContributors = false;
};

// Told as each analysis starts: its name, how many analyses came before it, and how many there are.
using ProgressFunc = std::function<void(std::string_view analysis, size_t done, size_t total)>;

// The same, reading only the paths the selection keeps in the path-based analyses, and telling
// progress (when given) as it goes. The extras add what only some outputs show, from the same
// listings.
Expected<Report> RunAll(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions,
                        const history::PathSelection& selection, const ProgressFunc& progress = {},
                        const RunExtras& extras = {});

// The same on a history already opened (GitHistory::Open for a repository); folders are the
// --path folders the report names.
Expected<Report> RunAll(const Context& ctx, const history::History& history, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions,
                        const std::vector<std::string>& folders, const ProgressFunc& progress = {},
                        const RunExtras& extras = {});

// Names the selection's patterns (as typed), --exclude-vendored and the reach of the file counts in
// the options, where the outputs show them.
void ShowSelection(ReportOptions& options, const history::PathSelection& selection);

// "php", "js", "ts", "py", "go", "rb": a fresh list on every call.
std::vector<std::string> DefaultFileExtensions();

// Options of a finished run; the dates are the local dates of `end`, or of the clock now.
ReportOptions buildReportOptions(int64_t months, int64_t maxResults, int64_t costPerDevDayCents,
                                 const std::vector<std::string>& extensions, std::optional<int64_t> end = std::nullopt);

// Measures ExecutionMS: start it first thing, read it just before returning the Result.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  int64_t ElapsedMS() const {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    return ns.count() / 1000000;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kestrova::analyzer
