#include "cli/analyze.h"

#include <unistd.h>

#include <iostream>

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

bool KnownFormat(const std::string& f) {
  return f == "summary" || f == "json" || f == "html";
}

}  // namespace

Expected<analyzer::Report> analyzeWithGit(const Context& ctx, const AnalyzeOptions& opts) {
  return analyzer::RunAll(ctx, git::Git(opts.Path), opts.Period, opts.MaxResults, opts.CostPerDevDayCents,
                          analyzer::DefaultFileExtensions());
}

kestrova::Status runAnalyze(const Context& ctx, std::ostream& out, std::ostream& err, const AnalyzeOptions& opts,
                            const AnalyzeFunc& analyze) {
  const std::string& path = opts.Path;
  if (!git::IsRepository(path)) return Fail(path + " is not a git repository");

  // The format is checked before anything runs or any file is touched, so a typo costs nothing.
  const std::string& format = opts.Output;
  if (!KnownFormat(format)) {
    return Fail("unknown output format " + platform::Quote(format) + " (expected summary, json or html)");
  }

  auto report = analyze(ctx, opts);
  RETURN_IF_ERROR(report);

  // Render completely in memory; only then create or truncate the output file.
  std::string text;
  if (format == "summary") {
    text = renderSummary(path, opts.Period, *report);
  } else if (format == "json") {
    auto j = renderJSON(*report);
    RETURN_IF_ERROR(j);
    text = std::move(*j);
  } else {
    auto h = reportRenderHTML(*report, path);
    RETURN_IF_ERROR(h);
    text = std::move(*h);
  }

  if (opts.OutputFile.empty()) {
    // The process's own standard output is written with write(2), whose errno says what went
    // wrong (a full disk, a closed pipe); a stream only knows that something did.
    if (&out == &std::cout) {
      out.flush();
      return platform::WriteAll(STDOUT_FILENO, text, "/dev/stdout");
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) return Fail("write /dev/stdout: " + platform::ErrnoText(EIO));
    return Ok();
  }
  auto file = platform::OutputFile::Create(opts.OutputFile);
  if (!file) return Fail(Error::Wrap("create output file", std::move(file.error())));
  auto written = file->Commit(text);
  RETURN_IF_ERROR(written);
  if (format == "html") {
    err << "HTML report written to " << opts.OutputFile << "\n";
    err.flush();
    if (!err) return Fail("write /dev/stderr: " + platform::ErrnoText(EIO));
  }
  return Ok();
}

Expected<std::string> renderJSON(const analyzer::Report& report) {
  auto doc = platform::EncodeJSON(analyzer::ToJSON(report), 4);
  RETURN_IF_ERROR(doc);
  *doc += '\n';
  return doc;
}

Expected<std::string> reportRenderHTML(const analyzer::Report& report, const std::string& repoPath) {
  return report::RenderHTML(narrative::Build(report), repoPath, Version, report);
}

std::unique_ptr<platform::cli::Command> NewAnalyzeCmd(AnalyzeFunc analyze) {
  auto cmd = std::make_unique<platform::cli::Command>();
  cmd->Use = "analyze <path>";
  cmd->Short = "Run the Kestrova git analysis engine on a local repository";
  cmd->Long = kAnalyzeLong;
  cmd->Args = platform::cli::ExactArgs(1);
  int64_t* period = cmd->Flags().Int64("period", 12, "Analysis window in months (3, 6, 12)");
  int64_t* maxResults = cmd->Flags().Int64("max-results", 50, "Maximum items returned per analyzer");
  std::string* output = cmd->Flags().String("output", "summary", "Output format: summary, json or html");
  std::string* outputFile =
      cmd->Flags().String("output-file", "", "Write output to this file instead of stdout (recommended for html)");
  int64_t* cost = cmd->Flags().Int64("cost-per-dev-day-cents", 50000, "Cost per developer day in cents");
  cmd->Run = [=, analyze = std::move(analyze)](platform::cli::Command& c, const std::vector<std::string>& args) {
    const AnalyzeOptions opts{args[0], *period, *maxResults, *output, *outputFile, *cost};
    return runAnalyze(c.Ctx(), c.Out(), c.Err(), opts, analyze);
  };
  return cmd;
}

}  // namespace kestrova::cli
