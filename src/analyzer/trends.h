#pragma once
// The window month by month: what the commit analyses count over the whole window, per calendar
// month of the commits' committer dates in UTC, so that a view can show how the months compare.
// Computed from the listings the analyses read, only when a run asks for it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.h"
#include "platform/json.h"
#include "policy/policy.h"

namespace kestrova::history {
class History;
}  // namespace kestrova::history

namespace kestrova::analyzer {

struct MonthTrend {
  std::string Month;     // "YYYY-MM"
  bool Partial = false;  // the window covers only part of the month
  int64_t Commits = 0;   // the window's commits, merges included
  // The kinds velocity_trend reads from subjects; a blank subject is none of them.
  int64_t Feature = 0, Fix = 0, Other = 0;
  // Merges and self-merges as merge_discipline decides them.
  int64_t Merges = 0, SelfMerges = 0;
  // AI-assisted and bot commits as ai_governance detects them.
  int64_t AIAssisted = 0, Bots = 0;
  int64_t Authors = 0;  // distinct author names among the month's commits
};

// A count of the window month by month, a field of every month.
struct MonthSeries {
  std::string_view Key;    // its key in a month's JSON
  std::string_view Label;  // its row in the terminal's trends view; "" for none
  int64_t MonthTrend::*Count;
};

// Every series, in the order the outputs show them: the window's commits, what each analysis
// counts (in run order), the authors.
std::vector<MonthSeries> MonthlySeries();

// Which month of the trends each commit of the window falls in, by hash.
class CommitMonths {
 public:
  void Reserve(size_t commits) { of_.reserve(commits); }
  void Add(std::string_view hash, size_t month) { of_.emplace(hash, month); }
  std::optional<size_t> Of(std::string_view hash) const {
    const auto it = of_.find(hash);
    return it == of_.end() ? std::nullopt : std::optional<size_t>(it->second);
  }

 private:
  std::unordered_map<std::string_view, size_t> of_;  // views into the listing the months were read from
};

// The smallest number of authors who together are the main contributor (as knowledge_silos picks
// one) of at least half of the files changed in the window: authors taken by how many files they
// lead, most first.
struct BusFactor {
  int64_t Authors = 0;        // 0 when no file was changed
  int64_t FilesAnalyzed = 0;  // files with an author in the window
  int64_t FilesCovered = 0;   // of those, the files the Authors lead together
  // Those authors, in the order taken; not written to the JSON.
  std::vector<std::string> Names = {};
};

// An author and the knowledge silos they are the main contributor of.
struct SiloOwner {
  std::string Author;
  int64_t Files = 0;
};

struct Trends {
  std::vector<MonthTrend> Months;  // every month of the window, oldest first, empty ones included
  BusFactor Bus;
  std::vector<SiloOwner> SiloOwners;  // every silo counted, most files first, ties by name
  // Each file changed in the window and its main contributor, as knowledge silos picks one; not
  // written to the JSON (the page colours its change map by it).
  std::unordered_map<std::string, std::string> Leads = {};
};

// A tracked file the path-based lists read, with its size and its changes in the window.
struct FileSize {
  std::string Path;
  int64_t Lines = 0;
  int64_t Changes = 0;
};

// The moments a window spans, in seconds since 1970.
struct Span {
  int64_t From = 0, To = 0;
};

// The span of a run's window at `now`: from `months` months before now at the same local time, as
// git reads "N.months ago", or from the first commit when the window reaches back past it.
Span WindowSpan(const history::History& history, int64_t months, int64_t now);

// The months from the span's first to its last. A commit goes to the UTC month of its committer
// date; one dated outside the span (a clock set wrong) goes to the nearest month of it, so that
// the months add up to the window's totals. Each analysis adds its own counts (Analysis::Monthly).
// The first error of a listing is returned unchanged.
Expected<Trends> ComputeTrends(const history::History& history, const Span& span,
                               const policy::Policy& rules = policy::Standard());

// Who leads the files changed in the window, as the analysis that decides it says: the bus factor
// and the silos per main contributor.
Status ComputeOwnership(const history::History& history, Trends& out, const policy::Policy& rules = policy::Standard());

// The given files (the tracked files in the items' scope) with their lines in the working tree
// (files git cannot count, links and missing files, are left out) and their changes in the window,
// in the given order. Reads no listing, so that it can run on another thread while the analyses
// read theirs (history.LineCount must allow it).
std::vector<FileSize> CountFileSizes(const history::History& history, const std::vector<std::string>& files,
                                     const std::unordered_map<std::string, int64_t>& changes);

// {"months": [{"month": ..., "partial": ..., "commits": ..., ...}, ...],
//  "bus_factor": {"authors": ..., "files_analyzed": ..., "files_covered": ...}}
platform::Json ToJSON(const Trends& trends);

}  // namespace kestrova::analyzer
