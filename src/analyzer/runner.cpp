/*
 * Assembles a whole report from a repository. The overloads that take a git handle open its
 * history, then hand over to the one that takes a History, which runs the analyses one after
 * another, files their results by name and adds the optional parts: trends, former contributors
 * and file sizes. The first step to fail ends the run, and its error is returned instead of a
 * partial report. Line counting may go on in a background task meanwhile, so its output may be
 * read only after waiting for that task.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "analyses/knowledge_silos/former_contributors.h"
#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "history/git_history.h"
#include "platform/dates.h"
#include "platform/executor.h"
#include "platform/format.h"
#include "platform/strings.h"

namespace kestrova::analyzer {

std::vector<std::string> DefaultFileExtensions() {
  // Written without the dot.
  return {"php", "js", "ts", "py", "go", "rb"};
}

// Records what the report says about its own settings. With an end given, the period is counted
// back from that moment's local date instead of from today.
ReportOptions buildReportOptions(int64_t months, int64_t maxResults, int64_t costPerDevDayCents,
                                 const std::vector<std::string>& extensions, std::optional<int64_t> end) {
  ReportOptions o;
  o.FileExtensions = extensions.empty() ? DefaultFileExtensions() : extensions;
  const platform::Date today = end ? platform::LocalDateOf(*end) : platform::LocalToday();
  o.PeriodEnd = platform::FormatDate(today);
  o.PeriodStart = platform::FormatDate(platform::SubtractMonths(today, platform::WindowMonths(months)));
  o.CostPerDevDayCents = costPerDevDayCents;
  o.MaxResults = maxResults;
  return o;
}

// Runs with an empty path selection and the default progress and extras.
Expected<Report> RunAll(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions) {
  return RunAll(ctx, g, months, maxResults, costPerDevDayCents, extensions, history::PathSelection{});
}

namespace {

// When most of the scope's tracked code files (those with an extension of the calibrated profile)
// are outside the run's extension list, the warning that says so and the --ext that covers them.
Expected<std::optional<std::string>> extensionWarning(const history::History& history,
                                                      const std::vector<std::string>& extensions) {
  const history::ExtensionFilter listed = history::buildExtensionFilter(extensions);
  if (!listed) return std::nullopt;  // every file is read
  auto tracked = history.TrackedFiles();
  RETURN_IF_ERROR(tracked);
  const policy::Policy calibrated = policy::Builtin(policy::kCalibrated);
  const std::vector<std::string>& code = calibrated.Scope.Extensions;
  // The keys are views into calibrated's strings, so calibrated has to outlive this map.
  std::map<std::string_view, int64_t> present;
  int64_t files = 0, outside = 0;
  for (const std::string& path : tracked->Counted) {
    const std::string lower = platform::ToLowerASCII(path);
    // The byte before the extension must be a dot: "lib/cargo" ends with "go" but is no Go file.
    // The size test comes first because it keeps that index from wrapping below zero.
    const auto ext = std::find_if(code.begin(), code.end(), [&](const std::string& e) {
      return lower.size() > e.size() && lower.ends_with(e) && lower[lower.size() - e.size() - 1] == '.';
    });
    if (ext == code.end()) continue;
    ++files;
    ++present[*ext];
    // Tested with the run's own matcher, so "outside" means the same here as in the filter.
    if (!history::matchesExtensions(path, *listed)) ++outside;
  }
  // Exactly half is not enough: 5 of 10 gives no warning, 6 of 10 does. No code files at all also
  // ends here, as 0 <= 0.
  if (outside * 2 <= files) return std::nullopt;
  std::vector<std::pair<std::string_view, int64_t>> byFiles(present.begin(), present.end());
  // The map hands over its keys in alphabetical order and the stable sort keeps that for ties: go
  // 2, js 5, py 2 becomes js, go, py.
  std::stable_sort(byFiles.begin(), byFiles.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> dotted, suggested;
  for (const std::string& e : extensions) dotted.push_back("." + e);
  // Takes in each extension found, including those already on the list, so the suggested --ext
  // value is complete by itself.
  for (const auto& [e, _] : byFiles) suggested.emplace_back(e);
  return std::to_string(outside) + " of " + std::to_string(files) +
         " tracked code files are outside the extension list (" + platform::Join(dotted, ", ") + "); --ext " +
         platform::Join(suggested, ",") + " covers them";
}

}  // namespace

Expected<Report> RunAll(const Context& ctx, const git::Git& g, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions,
                        const history::PathSelection& selection, const ProgressFunc& progress,
                        const RunExtras& extras) {
  // The same end moment goes to the history here and, through extras, to the analyses in the other
  // overload; both must cover the same window.
  const std::optional<int64_t> end = extras.AsOf ? std::optional<int64_t>(extras.AsOf->Time) : std::nullopt;
  auto history = history::GitHistory::Open(ctx, g, months, extensions, selection, extras.CacheDir, end);
  RETURN_IF_ERROR(history);
  auto report =
      RunAll(ctx, **history, months, maxResults, costPerDevDayCents, extensions, selection.Folders, progress, extras);
  RETURN_IF_ERROR(report);
  // Only the standard profile reads so short a list by default; an --ext given is the user's choice.
  if (report->Rules && report->Rules->Profile == policy::kStandard && !selection.CountByExtension) {
    // Asked only after the analyses succeeded, and added behind the warnings the report took from
    // the history.
    auto warning = extensionWarning(**history, extensions);
    RETURN_IF_ERROR(warning);
    // The outer level of warning holds the error, the inner one says whether there is anything to
    // warn about.
    if (*warning) report->Warnings.push_back(std::move(**warning));
  }
  (*history)->SaveCache();
  // The overload that built the report was given only the folders, so the rest of the selection is
  // filled in here.
  ShowSelection(report->Options, selection);
  return report;
}

// Copies the patterns as the user wrote them, not in their stripped form.
void ShowSelection(ReportOptions& options, const history::PathSelection& selection) {
  for (auto [from, into] :
       {std::pair{&selection.Include, &options.Include}, std::pair{&selection.Exclude, &options.Exclude}}) {
    // Clearing first makes the call repeatable: a second one replaces the lists and does not
    // double them.
    into->clear();
    for (const history::PathPattern& p : *from) into->push_back(p.Text());
  }
  options.ExcludeVendored = selection.ExcludeMarked;
  options.CountsByExtension = selection.CountByExtension;
}

// Order matters in here: the prefetch and the line counting start before the analyses, trends come
// before ownership, and the sizes are given away last.
Expected<Report> RunAll(const Context& ctx, const history::History& history, int64_t months, int64_t maxResults,
                        int64_t costPerDevDayCents, const std::vector<std::string>& extensions,
                        const std::vector<std::string>& folders, const ProgressFunc& progress,
                        const RunExtras& extras) {
  // Held by shared pointer because each result and the report itself keep the same policy object.
  const std::shared_ptr<const policy::Policy> rules =
      extras.Rules ? extras.Rules : std::make_shared<const policy::Policy>(policy::Standard());
  const std::optional<int64_t> end = extras.AsOf ? std::optional<int64_t>(extras.AsOf->Time) : std::nullopt;
  const RunInputs in{ctx,        history, months, maxResults,          costPerDevDayCents,
                     extensions, *rules,  end,    extras.DateDeadFiles};
  // The files' lines are read while the analyses wait on git: it is file reading alone, from the
  // listings the analyses read first anyway.
  const bool former = extras.FormerContributors || rules->FormerContributors.Enabled;
  // Asked for ahead of the analyses, though ComputeFormerContributors runs only near the end.
  if (former) history.PrefetchEarlier(FormerHorizon(*rules, months));
  // The task writes here through a reference, so this is declared before it and therefore
  // destroyed after it. Swapping the two declarations would reverse that.
  std::optional<std::vector<FileSize>> sizes;
  platform::Task sizer;
  if (extras.FileSizes) {
    auto tracked = history.TrackedFiles();
    RETURN_IF_ERROR(tracked);
    auto changed = history.ChangedPaths();
    RETURN_IF_ERROR(changed);
    // The lists are moved into the task because tracked and changed end with this block, while the
    // task may run on past it.
    sizer = platform::Executor::Shared().Submit(
        [&sizes, &history, files = std::move(tracked->Items), changes = std::move(changed->Items.counts)] {
          sizes = CountFileSizes(history, files, changes);
        });
  }
  std::map<std::string, Result> results;
  const auto& analyses = Analyses();
  for (const Analysis& a : analyses) {
    // Reports the analysis about to start and how many are finished, so the first call says 0.
    if (progress) progress(a.Name, results.size(), analyses.size());
    auto r = a.Run(in);
    RETURN_IF_ERROR(r);
    r->Rules = rules;
    // Elapsed time differs from run to run; zeroing it keeps it out of reports made for a fixed
    // moment.
    if (end) r->ExecutionMS = 0;
    results.emplace(a.Name, std::move(*r));
  }
  Report rep;
  rep.Options = buildReportOptions(months, maxResults, costPerDevDayCents, extensions, end);
  rep.Options.AsOf = extras.AsOf;
  // When the window begins at the first commit, that commit's date replaces the start counted back
  // in months.
  if (const auto first = history.WindowFromFirstCommit()) {
    rep.Options.PeriodStart = platform::FormatDate(platform::LocalDateOf(*first));
    rep.Options.FromFirstCommit = true;
  }
  rep.Options.Paths = folders;
  rep.Results = std::move(results);
  // Read after the loop, since an earlier copy would miss a warning added while the analyses ran.
  rep.Warnings = history.Warnings();
  rep.Rules = rules;
  // Every file a list names is in the scope, so the tracked files of the scope are enough to tell.
  auto tracked = history.TrackedFiles();
  RETURN_IF_ERROR(tracked);
  rep.TrackedAtHead =
      std::make_shared<const std::unordered_set<std::string>>(tracked->Counted.begin(), tracked->Counted.end());
  if (extras.Trends) {
    // The span ends at the fixed moment if there is one, otherwise now.
    auto trends = ComputeTrends(history, WindowSpan(history, months, end.value_or(std::time(nullptr))), *rules);
    RETURN_IF_ERROR(trends);
    // Fills in the same Trends object, so it has to follow ComputeTrends and come before the move
    // into the report.
    auto owned = ComputeOwnership(history, *trends, *rules);
    RETURN_IF_ERROR(owned);
    rep.Trends = std::move(*trends);
  }
  if (former) {
    // The page counted every tracked file's lines already: the same files, read once.
    if (extras.FileSizes) sizer.Wait();
    // The pointer is valid only after the wait above, as sizes stays empty until the task has
    // assigned it. Null means that no counts were made beforehand.
    auto held =
        ComputeFormerContributors(history, *rules, months, end, maxResults, extras.FileSizes ? &*sizes : nullptr);
    RETURN_IF_ERROR(held);
    rep.FormerContributors = std::make_shared<const FormerContributors>(std::move(*held));
  }
  if (extras.FileSizes) {
    // The only wait when former is off. The move below must stay behind ComputeFormerContributors,
    // which reads the same vector through its pointer.
    sizer.Wait();
    rep.FileSizes = std::move(sizes);
  }
  return rep;
}

}  // namespace kestrova::analyzer
