#pragma once
// The git runner: one child process per query, run in the repository directory, output returned
// as lines or paths. It never interprets commits, authors or paths; parsing belongs to callers.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"

namespace kestrova::git {

struct LogOptions {
  std::string Format;                  // "--format=<Format>"
  std::string Since;                   // "--since=<Since>"
  std::string Until;                   // "--until=<Until>"
  std::string Path;                    // "--" "<Path>", placed last
  std::vector<std::string> ExtraArgs;  // copied in order
  std::string RevisionRange;           // one revision argument
};

// True when <path>/.git exists (links followed) and is a directory or a regular file.
bool IsRepository(const std::string& path);

class Git {
 public:
  explicit Git(std::string repoPath) : repoPath_(std::move(repoPath)) {}
  const std::string& RepoPath() const { return repoPath_; }

  Result<std::vector<std::string>> LsFiles(const Context& ctx) const;
  Result<std::vector<std::string>> Log(const Context& ctx, const LogOptions& opts) const;
  Result<std::vector<std::string>> Shortlog(const Context& ctx) const;
  Result<std::vector<std::string>> LogAuthorsWithFiles(const Context& ctx, const std::string& since) const;
  Result<std::vector<std::string>> LogNameOnly(const Context& ctx, const std::string& since) const;
  Result<std::vector<std::string>> LogWithCommitMarker(const Context& ctx, const std::string& marker,
                                                       const std::string& since) const;
  // Runs with GIT_LITERAL_PATHSPECS=1 so that the path is never read as a glob.
  Result<std::string> LogFileLastDate(const Context& ctx, const std::string& path) const;

  // The one place that starts git: stdout bytes, or "git [args] failed: <why>: <stderr>".
  Result<std::string> Run(const Context& ctx, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& extraEnv = {}) const;

 private:
  std::string repoPath_;
};

// Splits output at line feeds; a CR before a LF (or at the very end) is dropped; a final LF adds no
// empty line. Lines of any length are kept.
std::vector<std::string> SplitLines(std::string_view out);

// Splits at NUL bytes, dropping empty pieces.
std::vector<std::string> SplitNul(std::string_view out);

// git C-quotes paths with unusual bytes in name-only output ("caf\303\251.php"). Trims the line,
// then turns a quoted path back into its raw bytes; any other line is returned trimmed.
std::string UnquotePath(std::string_view line);

// Number of git processes this process has started (benchmarks report it).
long long ProcessCount();

}  // namespace kestrova::git
