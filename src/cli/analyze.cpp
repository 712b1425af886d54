#include "cli/analyze.h"

#include <unistd.h>

#include "analyzer/analyzer.h"
#include "cli/summary.h"
#include "cli/version.h"
#include "git/git.h"
#include "narrative/narrative.h"
#include "platform/files.h"
#include "platform/gofmt.h"
#include "platform/json.h"
#include "report/html.h"

namespace kestrova::cli {

namespace {

constexpr const char* kAnalyzeLong =
    "Analyze a local git repository and print the Kestrova tech-debt\n"
    "metrics. No network call \u2014 the command only runs git commands locally.\n"
    "\n"
    "By default the output is a human-readable summary. Use --output=json to\n"
    "get the full structured report, or --output=html for a standalone page to share.";

struct AnalyzeFlags {
  int64_t* period;
  int64_t* maxResults;
  std::string* output;
  std::string* outputFile;
  int64_t* costCents;
};

bool KnownFormat(const std::string& f) { return f == "summary" || f == "json" || f == "html"; }

kestrova::Status RunAnalyze(platform::cli::Command& cmd, const std::vector<std::string>& args,
                            const AnalyzeFlags& f) {
  const std::string& path = args[0];
  if (!git::IsRepository(path)) return Fail(path + " is not a git repository");

  // The format is checked before anything runs or any file is touched, so a typo costs nothing.
  const std::string& format = *f.output;
  if (!KnownFormat(format)) {
    return Fail("unknown output format " + platform::Quote(format) + " (expected summary, json or html)");
  }

  git::Git g(path);
  auto report = analyzer::RunAll(Context::Background(), g, *f.period, *f.maxResults, *f.costCents,
                                 analyzer::DefaultFileExtensions());
  if (!report) return Fail(std::move(report.error()));

  // Render completely in memory; only then create or truncate the output file.
  std::string text;
  if (format == "summary") {
    text = renderSummary(path, *f.period, *report);
  } else if (format == "json") {
    auto j = renderJSON(*report);
    if (!j) return Fail(std::move(j.error()));
    text = std::move(*j);
  } else {
    auto h = reportRenderHTML(*report, path);
    if (!h) return Fail(std::move(h.error()));
    text = std::move(*h);
  }

  if (f.outputFile->empty()) {
    cmd.Out().write(text.data(), static_cast<std::streamsize>(text.size()));
    cmd.Out().flush();
    if (!cmd.Out()) return Fail("write /dev/stdout: " + platform::ErrnoText(EIO));
    return Ok();
  }
  if (auto st = platform::WriteWholeFile(*f.outputFile, text); !st) {
    return Fail(Error::Wrap("create output file", std::move(st.error())));
  }
  if (format == "html") {
    cmd.Err() << "HTML report written to " << *f.outputFile << "\n";
    cmd.Err().flush();
    if (!cmd.Err()) return Fail("write /dev/stderr: " + platform::ErrnoText(EIO));
  }
  return Ok();
}

}  // namespace

kestrova::Result<std::string> renderJSON(const analyzer::Report& report) {
  auto doc = platform::EncodeJSON(analyzer::ToJSON(report), 4);
  if (!doc) return Fail(std::move(doc.error()));
  *doc += '\n';
  return doc;
}

kestrova::Result<std::string> reportRenderHTML(const analyzer::Report& report, const std::string& repoPath) {
  return report::RenderHTML(narrative::Build(report), repoPath, Version, report);
}

std::unique_ptr<platform::cli::Command> NewAnalyzeCmd() {
  auto cmd = std::make_unique<platform::cli::Command>();
  cmd->Use = "analyze <path>";
  cmd->Short = "Run the Kestrova git analysis engine on a local repository";
  cmd->Long = kAnalyzeLong;
  cmd->Args = platform::cli::ExactArgs(1);
  AnalyzeFlags f{
      cmd->Flags().Int64("period", 12, "Analysis window in months (3, 6, 12)"),
      cmd->Flags().Int64("max-results", 50, "Maximum items returned per analyzer"),
      cmd->Flags().String("output", "summary", "Output format: summary, json or html"),
      cmd->Flags().String("output-file", "", "Write output to this file instead of stdout (recommended for html)"),
      cmd->Flags().Int64("cost-per-dev-day-cents", 50000, "Cost per developer day in cents"),
  };
  cmd->Run = [f](platform::cli::Command& c, const std::vector<std::string>& args) { return RunAnalyze(c, args, f); };
  return cmd;
}

}  // namespace kestrova::cli
