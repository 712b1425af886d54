#pragma once
// kestrova report <path>: analyse, reduce to the executive payload, deliver what earlier runs
// queued, then publish. An unreachable hub queues the payload and still succeeds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/model.h"
#include "cli/repostats.h"
#include "hub/client.h"
#include "payload/payload.h"
#include "platform/cli.h"
#include "platform/context.h"
#include "platform/error.h"

namespace kestrova::cli {

// One run of the command, as its command line gave it.
struct ReportCmdOptions {
  std::string Path;     // the repository, as typed
  std::string Alias;    // sent to the hub; empty: the repository's directory name
  int64_t Period = 12;  // analysis window in months
  std::vector<std::string> Extensions = analyzer::DefaultFileExtensions();  // or {"*"}: every file
  bool DryRun = false;                                                      // print the payload; send and queue nothing
  std::vector<std::string> Include, Exclude;                                // path patterns, as given
  bool Mailmap = false;              // authors as the repository's .mailmap names them
  bool ExcludeVendored = false;      // leave out what .gitattributes marks vendored, generated or documentation
  std::vector<std::string> Folders;  // --path: the folders the run is limited to (none: everything)
  bool ExtensionsGiven = false;      // --ext was given: its list bounds the file counts too
  bool NoCache = false;              // neither read nor keep the history cache
  // The rules the analyses judge by; none: the standard profile's.
  std::shared_ptr<const policy::Policy> Rules = nullptr;
  bool ExcludeVendoredFlag = false;  // --exclude-vendored itself was given (AnalyzeOptions has the same)
  // --as-of as given: the window ends there, and the payload's analyzed_at and age_days with it.
  std::string AsOf = {};
};

// What the command measures before anything is sent.
struct RepoAnalysis {
  analyzer::Report Report;
  RepoStats Stats;
};

// Produces the analysis of opts.Path. The command's own runs the analyzers and the statistics
// through git; another can stand in to exercise publishing, queueing and draining alone.
using AnalyzeRepoFunc = std::function<Expected<RepoAnalysis>(const Context& ctx, const ReportCmdOptions& opts)>;

// The analyzers and the repository statistics, through git; the first failure unchanged.
Expected<RepoAnalysis> analyzeRepo(const Context& ctx, const ReportCmdOptions& opts);

std::unique_ptr<platform::cli::Command> NewReportCmd(AnalyzeRepoFunc analyze = analyzeRepo);

// The command's work after its command line is read: progress goes to err, results to out.
kestrova::Status runReport(const Context& ctx, std::ostream& out, std::ostream& err, const ReportCmdOptions& opts,
                           const AnalyzeRepoFunc& analyze);

// True for a failure to get any answer from the hub: a hub::Unreachable detail inside.
bool isNetworkError(const Error& err);

// What became of a payload the client could not deliver cleanly.
enum class Delivery {
  Accepted,   // a 2xx status: the hub has it, whatever its answer's body
  Transient,  // no answer, or 408, 429, 5xx: worth sending again later
  Refused,    // any other status (4xx, redirects): sending it again would get the same answer
  NotSent,    // no request went out (it could not be built)
};
Delivery deliveryOf(const Error& err);

// Queues the payload when the hub was unreachable or asked to be tried later (and reports that on
// out, naming on errOut what in the queue directory is never sent); any other error is returned
// unchanged.
kestrova::Status handleReportError(const Error& err, const payload::ReportPayload& p, std::ostream& out,
                                   std::ostream& errOut);

// How much of the queue one run sends at most; the rest waits for the next run.
struct DrainLimits {
  std::chrono::milliseconds Budget{60000};
  std::size_t MaxPayloads = 100;
};

// Sends queued payloads oldest first. A payload the hub took (2xx) leaves the queue; one it refused
// for good is moved to pending::rejectedDir() and the drain goes on; no answer or a transient one
// stops the drain there. Once ctx is done it prints nothing more. Never fails.
void drainPending(const Context& ctx, const hub::Client& client, std::ostream& err, const DrainLimits& limits = {});

}  // namespace kestrova::cli
