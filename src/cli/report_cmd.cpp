#include "cli/report_cmd.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/analyzer.h"
#include "cli/repostats.h"
#include "cli/version.h"
#include "git/git.h"
#include "hub/aggregate.h"
#include "hubconfig/config.h"
#include "pending/queue.h"
#include "platform/files.h"

namespace kestrova::cli {

namespace {

constexpr int64_t kReportMaxResults = 50;
constexpr int64_t kReportCostPerDevDayCents = 50000;

// The last element of the path made absolute: what the user calls the repository.
kestrova::Result<std::string> directoryName(const std::string& path) {
  std::string abs = path;
  if (!path.starts_with('/')) {
    std::string cwd(4096, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return Fail("getwd: " + platform::ErrnoText(errno));
      cwd.resize(cwd.size() * 2);
    }
    cwd.resize(cwd.find('\0'));
    abs = hubconfig::JoinPath(cwd, path);
  }
  abs = hubconfig::CleanPath(abs);
  if (abs == "/") return abs;
  return abs.substr(abs.rfind('/') + 1);
}

kestrova::Status runReport(platform::cli::Command& cmd, const std::vector<std::string>& args,
                           const std::string& aliasFlag, int64_t period) {
  const std::string& path = args.at(0);
  if (!git::IsRepository(path)) return Fail(path + " is not a git repository");

  auto cfg = hubconfig::Load();
  if (!cfg) return Fail(cfg.error());
  const std::string hubURL = hubconfig::ResolveHubURL(cfg->HubURL);

  std::string alias = aliasFlag;
  if (alias.empty()) {
    auto name = directoryName(path);
    if (!name) return Fail(name.error());
    alias = *name;
  }

  const Context& ctx = cmd.Ctx();
  cmd.Err() << "Running analyzers locally\u2026\n";

  const git::Git g(path);
  auto report =
      analyzer::RunAll(ctx, g, period, kReportMaxResults, kReportCostPerDevDayCents, analyzer::DefaultFileExtensions());
  if (!report) return Fail(report.error());

  auto stats = gatherRepoStats(ctx, g);
  if (!stats) return Fail(stats.error());

  const hub::ReportPayload payload =
      hub::BuildReportPayload(*report, std::string(Version), alias, stats->Commits, stats->Files, stats->Authors,
                              stats->AgeDays, stats->PrimaryLanguage);
  const hub::Client client = hub::NewClient(hubURL, Version);

  drainPending(ctx, client, cmd);

  cmd.Err() << "Publishing report to " << hubURL << "\u2026\n";
  auto resp = client.Report(ctx, payload);
  if (!resp) return handleReportError(resp.error(), payload, cmd);

  cmd.Out() << "Report queued. Web view: " << resp->WebURL << "\n"
            << "The executive PDF will be e-mailed to you once the AI narrative is ready.\n";
  return Ok();
}

}  // namespace

bool isNetworkError(const Error& err) {
  if (err.As<hub::HubError>() != nullptr) return false;
  return err.Message().find("hub unreachable") != std::string::npos;
}

kestrova::Status handleReportError(const Error& err, const hub::ReportPayload& payload, platform::cli::Command& cmd) {
  if (!isNetworkError(err)) return Fail(err);
  if (auto st = pending::Save(payload); !st) {
    return Fail(Error::Wrap("hub unreachable and failed to queue locally", st.error()));
  }
  const int64_t n = pending::Count();
  cmd.Out() << "Hub unreachable \u2014 report saved locally (" << n
            << " pending). It will be submitted automatically on the next successful run.\n";
  return Ok();
}

void drainPending(const Context& ctx, const hub::Client& client, platform::cli::Command& cmd) {
  auto entries = pending::List();
  if (!entries || entries->empty()) return;
  cmd.Err() << "Retrying " << entries->size() << " pending report(s)\u2026\n";
  int64_t submitted = 0;
  for (const pending::Entry& e : *entries) {
    if (!client.Report(ctx, e.Payload)) break;
    (void)pending::Remove(e.Path);
    ++submitted;
  }
  if (submitted > 0) cmd.Err() << "Submitted " << submitted << " pending report(s).\n";
}

std::unique_ptr<platform::cli::Command> NewReportCmd() {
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
  cmd->Args = platform::cli::ExactArgs(1);
  std::string* alias =
      cmd->Flags().String("alias", "", "Repository alias sent to the hub (default: the directory name)");
  int64_t* period = cmd->Flags().Int64("period", 12, "Analysis window in months (3, 6, 12)");
  cmd->Run = [alias, period](platform::cli::Command& c, const std::vector<std::string>& args) {
    return runReport(c, args, *alias, *period);
  };
  return cmd;
}

}  // namespace kestrova::cli
