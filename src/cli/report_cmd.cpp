/*
 * Runs the analyzers on a local repository and publishes the aggregated result to a hub.
 * NewReportCmd gathers the flags into options for runReport, which analyzes, builds the payload
 * and then prints or sends it. Before sending its own report, runReport has drainPending deliver
 * what earlier runs queued; when its own send fails, handleReportError may add the payload to that
 * queue. Both rely on deliveryOf to tell what an error means for the payload. The queue on disk is
 * shared between runs, so draining it takes a lock.
 */
#include "cli/report_cmd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/analyzer.h"
#include "cli/analyze.h"
#include "cli/repostats.h"
#include "cli/version.h"
#include "git/git.h"
#include "history/git_history.h"
#include "hub/aggregate.h"
#include "hubconfig/config.h"
#include "hubconfig/url.h"
#include "pending/queue.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/path_text.h"
#include "platform/strings.h"

namespace kestrova::cli {

namespace {

// Both go to RunAll as they are, and no option changes them; 50000 cents are 500 whole units of
// the currency.
constexpr int64_t kReportMaxResults = 50;
constexpr int64_t kReportCostPerDevDayCents = 50000;

// The last element of the path made absolute: what the user calls the repository.
Expected<std::string> directoryName(const std::string& path) {
  std::string abs = path;
  if (!path.starts_with('/')) {
    std::string cwd(4096, '\0');
    // getcwd does not say how much room it needs, so the buffer doubles from 4096 to 8192 and on.
    // Only ERANGE is cured that way; another error, such as a deleted directory, is returned.
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return Fail("getwd: " + platform::ErrnoText(errno));
      cwd.resize(cwd.size() * 2);
    }
    // Cuts the buffer at the terminating zero, or the unused bytes would become part of the path.
    cwd.resize(cwd.find('\0'));
    abs = platform::JoinPath(cwd, path);
  }
  abs = platform::CleanPath(abs);
  // The root has no last element: the substr below would give an empty name.
  if (abs == "/") return abs;
  // In "/srv/app" the last slash is at 4, so the name starts at 5: "app".
  return abs.substr(abs.rfind('/') + 1);
}

// The most entries named in the warning about queue entries that are never sent.
constexpr std::size_t kMaxNamedEntries = 10;

// One line naming what in the queue directory is never sent, when anything is.
void warnNeverSent(std::ostream& err, const std::vector<std::string>& names) {
  if (names.empty()) return;
  auto dir = pending::pendingDir();
  // Without the directory the warning is dropped, and the run goes on.
  if (!dir) return;
  err << "Warning: never sent, not regular files in " << platform::Quote(*dir) << ": ";
  for (std::size_t i = 0; i < names.size() && i < kMaxNamedEntries; ++i) {
    err << (i == 0 ? "" : ", ") << platform::Quote(names[i]);
  }
  // Twelve names give ten and " and 2 more".
  if (names.size() > kMaxNamedEntries) err << " and " << names.size() - kMaxNamedEntries << " more";
  err << "\n";
}

}  // namespace

// Opens the history once for the analyzers and the statistics, so that both see the same window
// end, selection and mailmap. opts.Path must be a repository, which runReport checks first. The
// first step that fails ends the function, and from the opening of the history on, its error goes
// through explainFailure.
Expected<RepoAnalysis> analyzeRepo(const Context& ctx, const ReportCmdOptions& opts) {
  const git::Git g = RepoGit(opts.Path, opts.Mailmap);
  RETURN_IF_ERROR(requireCommits(ctx, g));
  auto asOf = ResolveAsOf(ctx, g, opts.AsOf);
  RETURN_IF_ERROR(asOf);
  // asOf has two layers: a failure, handled above, and an empty value when no end was asked for.
  // The history and the statistics take only the time; RunAll gets the whole value.
  const std::optional<int64_t> end = *asOf ? std::optional<int64_t>((*asOf)->Time) : std::nullopt;
  auto selection = parseSelection(opts.Include, opts.Exclude, opts.ExcludeVendored, opts.Folders, opts.ExtensionsGiven);
  RETURN_IF_ERROR(selection);
  // Has to come before the history is opened, because Open takes the selection with the policy's
  // paths in it.
  if (opts.Rules) {
    RETURN_IF_ERROR(history::AddPolicyScope(*selection, opts.Rules->Scope.VendoredPaths, opts.ExcludeVendoredFlag));
  }
  // The statistics read the run's history: its session and its mailmap setting.
  auto history =
      history::GitHistory::Open(ctx, g, opts.Period, opts.Extensions, *selection, CacheDirFor(opts.NoCache), end);
  if (!history) return Fail(explainFailure(ctx, g, std::move(history.error())));
  auto report =
      analyzer::RunAll(ctx, **history, opts.Period, kReportMaxResults, kReportCostPerDevDayCents, opts.Extensions,
                       selection->Folders, {}, {.Rules = WithoutAnalyzeExtras(opts.Rules), .AsOf = *asOf});
  if (!report) return Fail(explainFailure(ctx, g, std::move(report.error())));
  // Reads the same history as the analyzers, up to the same end. The cache is saved only after
  // this has succeeded too.
  auto stats = gatherRepoStats(**history, end);
  if (!stats) return Fail(explainFailure(ctx, g, std::move(stats.error())));
  (*history)->SaveCache();
  return RepoAnalysis{std::move(*report), std::move(*stats)};
}

// Notes on progress and warnings go to err, and the outcome to out, so that a dry run leaves
// nothing but the document on out. The analysis comes in as a function, so a caller can put
// another in its place.
kestrova::Status runReport(const Context& ctx, std::ostream& out, std::ostream& err, const ReportCmdOptions& opts,
                           const AnalyzeRepoFunc& analyze) {
  if (!git::IsRepository(opts.Path)) return Fail(notARepository(ctx, opts.Path));

  auto cfg = hubconfig::Load();
  RETURN_IF_ERROR(cfg);
  const std::string hubURL = hubconfig::ResolveHubURL(cfg->HubURL);
  // Checked before the analysis starts: a report that cannot be delivered has to be queued there,
  // and finding the folder unusable afterwards would waste the finished work.
  if (auto st = pending::CheckFolder(); !st) return st;

  std::string alias = opts.Alias;
  // An empty alias counts as not given.
  if (alias.empty()) {
    auto name = directoryName(opts.Path);
    RETURN_IF_ERROR(name);
    alias = *name;
  }

  err << "Running analyzers locally\u2026\n";
  auto analysis = analyze(ctx, opts);
  RETURN_IF_ERROR(analysis);
  PrintWarnings(err, analysis->Report);

  const RepoStats& stats = analysis->Stats;
  payload::ReportPayload p = hub::BuildReportPayload(analysis->Report, std::string(Version), alias, stats.Commits,
                                                     stats.Files, stats.Authors, stats.AgeDays, stats.PrimaryLanguage);
  // The payload names the end of a window --as-of in its one moment: the same command sends the
  // same payload.
  if (const auto& end = analysis->Report.Options.AsOf) p.AnalyzedAt = analyzer::UTCText(end->Time);
  // Returns before a client is made or the queue is drained, so this path sends nothing and adds
  // nothing to the queue.
  if (opts.DryRun) {
    // Exactly what would be sent (the wire form is the same document without the indentation).
    auto doc = payload::EncodePayload(p, 2);
    if (!doc) return Fail(Error::Wrap("marshal request", doc.error()));
    // Where a real run would send, and what it would send first.
    auto queue = pending::pendingDir();
    RETURN_IF_ERROR(queue);
    const pending::Contents waiting = pending::Survey();
    err << "Dry run: would publish report to " << platform::VisibleText(hubconfig::ShownURL(hubURL)) << "\n"
        << waiting.Queued << " payload(s) waiting in " << platform::VisibleText(*queue) << "\n";
    warnNeverSent(err, waiting.NeverSent);
    // Brings the notes out before the document is written to the other stream.
    err.flush();
    return WriteStandardOutput(out, *doc + "\n");
  }
  const hub::Client client = hub::NewClient(hubURL, Version);

  // Earlier reports go ahead of this one. The call returns no status: whatever it cannot deliver
  // does not keep the new report from being tried.
  drainPending(ctx, client, err);
  // Interrupted: the exit status says so; nothing more is printed, sent or queued.
  if (ctx.Done()) return Fail(Error("context canceled"));

  err << "Publishing report to " << platform::VisibleText(hubconfig::ShownURL(hubURL)) << "\u2026\n";
  auto resp = client.Report(ctx, p);
  // Tested before the error is looked at, so that an interrupted send is neither queued nor
  // explained. If the hub had already answered, the run still counts as a success.
  if (ctx.Done()) return resp ? Ok() : Fail(resp.error());
  if (!resp) {
    // An error can still mean that the hub took the report, when the status was a success but the
    // answer could not be read. Queueing it then would publish it twice.
    if (deliveryOf(resp.error()) != Delivery::Accepted) return handleReportError(resp.error(), p, out, err);
    err << "Warning: the hub took the report but its answer could not be read ("
        << platform::VisibleText(resp.error().Message()) << ")\n";
    // No web address here: it was part of the answer that could not be read.
    out << "Report queued.\n"
        << "The executive PDF will be e-mailed to you once the AI narrative is ready.\n";
    return Ok();
  }

  out << "Report queued. Web view: " << platform::DisplayText(resp->WebURL, hub::kMaxShownBytes) << "\n"
      << "The executive PDF will be e-mailed to you once the AI narrative is ready.\n";
  return Ok();
}

bool isNetworkError(const Error& err) {
  return err.As<hub::Unreachable>() != nullptr;
}

// Sorts an error by what should become of the payload. An unreachable hub, 429 or 503 means try
// again later, 404 means refused for good, and 201 with an unreadable answer means delivered.
Delivery deliveryOf(const Error& err) {
  if (isNetworkError(err)) return Delivery::Transient;
  int status = 0;
  if (const auto* he = err.As<hub::HubError>()) {
    status = he->Status;
  } else if (const auto* answered = err.As<hub::AnswerStatus>()) {
    status = answered->Status;
  } else {
    // Neither a network failure nor an answer with a status. handleReportError returns such an
    // error without queueing, and drainPending stops at it with the entry still in place.
    return Delivery::NotSent;
  }
  if (status >= 200 && status <= 299) return Delivery::Accepted;
  // 408 and 429 are the two codes below 500 that are worth another try, so they must be caught
  // before the rest fall through to Refused.
  if (status == 408 || status == 429 || status >= 500) return Delivery::Transient;
  return Delivery::Refused;
}

// Queues the payload only after a failure that may pass; any other error is returned as it is,
// since sending again would not help. A saved report counts as success, although nothing has
// arrived yet, unless the cause is a lasting one.
kestrova::Status handleReportError(const Error& err, const payload::ReportPayload& p, std::ostream& out,
                                   std::ostream& errOut) {
  if (deliveryOf(err) != Delivery::Transient) return Fail(err);
  const bool unreachable = isNetworkError(err);
  // The report is now neither sent nor kept, so the command fails with the queue's error as the
  // cause, and the wording tells which failure came first.
  if (auto st = pending::Save(p); !st) {
    return Fail(Error::Wrap(unreachable ? "hub unreachable and failed to queue locally"
                                        : "hub did not take the report and failed to queue locally",
                            st.error()));
  }
  // Taken after the save, so that the count includes this report.
  const pending::Contents queue = pending::Survey();
  warnNeverSent(errOut, queue.NeverSent);
  if (unreachable) {
    out << "Hub unreachable";
  } else {
    out << "Hub did not take the report now (" << platform::VisibleText(err.Message()) << ")";
  }
  out << " \u2014 report saved locally (" << queue.Queued
      << " pending). It will be submitted automatically on the next successful run.\n";
  // Kept, but no run delivers it until the URL or the trust in the hub's certificate is mended: a
  // run that said success here would keep a pipeline green while nothing arrives.
  if (const auto* u = err.As<hub::Unreachable>(); u != nullptr && u->Lasting) {
    return Fail(Error::Wrap("the report is queued, but no run can deliver it until this is mended", err));
  }
  return Ok();
}

// Makes one pass over the queue, holding the lock until it returns. It ends early on a limit, on a
// failure that is not a refusal, or when the run is interrupted. The caller gets no result;
// everything worth knowing is written to err.
void drainPending(const Context& ctx, const hub::Client& client, std::ostream& err, const DrainLimits& limits) {
  // Another run is sending the queue; sending it here too would deliver entries twice.
  const auto lock = pending::TryLockForDrain();
  if (!lock) return;
  std::vector<pending::SetAside> setAside;
  auto entries = pending::List(&setAside);
  // Told before the list itself is checked, so that entries moved away are named even when listing
  // failed or nothing is left to send.
  for (const pending::SetAside& s : setAside) {
    err << "The queued " << platform::Quote(s.Name) << " can never be sent (" << platform::VisibleText(s.Why)
        << "); moved to " << platform::Quote(s.Where) << "\n";
  }
  if (!entries || entries->empty()) return;
  // With 30 entries and a limit of 20 this says 20, the most that will be tried.
  err << "Retrying " << std::min(entries->size(), limits.MaxPayloads) << " pending report(s)\u2026\n";
  // One deadline for the whole pass, on a clock that changes to the system time do not move.
  const auto deadline = std::chrono::steady_clock::now() + limits.Budget;
  int64_t submitted = 0;
  std::size_t left = 0;  // entries this run leaves to the next one because of the limits
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const pending::Entry& e = (*entries)[i];
    const std::string name = platform::Quote(e.Path.substr(e.Path.rfind('/') + 1));
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // i equals the number of entries already dealt with. With 25 entries and a limit of 20, the
    // loop stops at i = 20 and leaves 5.
    if (i == limits.MaxPayloads || remaining <= std::chrono::milliseconds::zero()) {
      left = entries->size() - i;
      break;
    }
    // Each exchange ends by the drain's deadline at the latest.
    hub::Client bounded = client;
    // With a timeout of 30 seconds and 4 left, this exchange gets 4. The change is made on a copy,
    // so the caller's client keeps its full timeout for the new report.
    bounded.Timeout = std::min(client.Timeout, remaining);
    const auto resp = bounded.Report(ctx, e.Payload);
    const Delivery d = resp ? Delivery::Accepted : deliveryOf(resp.error());
    // Comes before the check for an interruption: leaving first would keep a delivered entry in
    // the queue, and the next run would send it again.
    if (d == Delivery::Accepted) {
      // The status is the receipt: sending it again would publish it twice.
      (void)pending::Remove(e.Path);
      ++submitted;
    }
    // Leaves without the closing summary; entries not yet delivered stay where they are.
    if (ctx.Done()) return;
    if (d == Delivery::Accepted) {
      if (!resp) {
        err << "Warning: the hub took " << name << " but its answer could not be read ("
            << platform::VisibleText(resp.error().Message()) << ")\n";
      }
      continue;
    }
    if (d != Delivery::Refused) {
      // Sent again first next time, so that the queue keeps its order.
      if (std::chrono::steady_clock::now() >= deadline) left = entries->size() - i;
      break;
    }
    // Refused for good: sending it again would only hold back the payloads behind it.
    const std::string reason = platform::VisibleText(resp.error().Message());
    // Either way the loop goes on to the next entry. If the move fails, the entry is still in the
    // queue and a later run will meet it again.
    if (auto moved = pending::MoveToRejected(e.Path)) {
      err << "The hub refused " << name << " (" << reason << "); moved to " << platform::Quote(*moved) << "\n";
    } else {
      err << "The hub refused " << name << " (" << reason
          << "); it stays queued: " << platform::VisibleText(moved.error().Message()) << "\n";
    }
  }
  if (submitted > 0) err << "Submitted " << submitted << " pending report(s).\n";
  if (left > 0) err << left << " pending report(s) left for the next run.\n";
}

// The flag calls return pointers whose values are set only when the command line is parsed. The
// lambda therefore copies the pointers and reads them when it runs; reading them here would give
// the defaults.
std::unique_ptr<platform::cli::Command> NewReportCmd(AnalyzeRepoFunc analyze) {
  auto cmd = std::make_unique<platform::cli::Command>();
  cmd->Use = "report <path>";
  cmd->Short = "Analyze a repository and publish an executive report to the hub";
  cmd->Long =
      "Runs the Kestrova analyzers locally on the repository at <path>, aggregates the\n"
      "results into an executive payload and posts it to the Kestrova hub. The hub then\n"
      "queues an AI-written narrative and a PDF rendering, and e-mails you the report.\n"
      "\n"
      "If the hub cannot be reached, the payload is saved locally and retried\n"
      "automatically on the next invocation of this command.\n"
      "\n"
      "Only aggregated scores, signals and counts leave your machine: never source code,\n"
      "file paths or author names. Every field that is sent is listed at\n"
      "https://kestrova.io/data-policy";
  cmd->Footer = kExitStatusHelp;
  // Run relies on this when it takes args.at(0).
  cmd->Args = platform::cli::ExactArgs(1);
  std::string* alias =
      cmd->Flags().String("alias", "", "Repository alias sent to the hub (default: the directory name)");
  int64_t* period = cmd->Flags().Int64("period", 12, "Analysis window in months (3, 6, 12)");
  const ScopeFlags scopeFlags(*cmd);
  bool* dryRun = cmd->Flags().Bool("dry-run", 0, false, "Print the payload that would be sent; send and queue nothing");
  bool* noCache = NoCacheFlag(*cmd);
  std::string* asOf = AsOfFlag(*cmd);
  cmd->Run = [=, analyze = std::move(analyze)](platform::cli::Command& c,
                                               const std::vector<std::string>& args) -> kestrova::Status {
    auto scope = scopeFlags.Read(args.at(0));
    RETURN_IF_ERROR(scope);
    // Filled by position, so the order must match the fields of ReportCmdOptions; two neighbours
    // of the same type could change places and still compile.
    const ReportCmdOptions opts{args.at(0),
                                *alias,
                                *period,
                                scope->Extensions,
                                *dryRun,
                                scope->Include,
                                scope->Exclude,
                                scope->Mailmap,
                                scope->ExcludeVendored,
                                scope->Folders,
                                scope->ExtensionsGiven,
                                *noCache,
                                scope->Rules,
                                scope->ExcludeVendoredFlag,
                                *asOf};
    return runReport(c.Ctx(), c.Out(), c.Err(), opts, analyze);
  };
  return cmd;
}

}  // namespace kestrova::cli
