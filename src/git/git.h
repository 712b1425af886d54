#pragma once
// The git runner: child processes run in the repository directory, output returned as lines or
// paths. It never interprets commits, authors or paths; parsing belongs to callers.
//
// A runner made for one analysis run (ForRun) runs each distinct command at most once and shares
// its output among the analyses that ask for it; commands can be started ahead, side by side.
// Long-running children (a streamed listing, a batch object reader) are started with Start.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/parse.h"
#include "git/queries.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/process.h"

namespace kestrova::git {

// True when <path>/.git exists (links followed) and is a directory or a regular file.
bool IsRepository(const std::string& path);

// Where a folder stands to git, asked before a run so that a refusal can say what to do.
struct Standing {
  enum class Kind {
    Outside,    // in no work tree
    Bare,       // in a bare repository, which has no work tree
    Inside,     // inside a work tree whose top is another folder
    NoCommits,  // a repository (<path>/.git) whose HEAD has no commit yet
    Ready,      // a repository with a commit at HEAD
  };
  Kind Is = Kind::Outside;
  std::string Top;     // Inside: the top of the work tree, as git prints it
  std::string Folder;  // Inside: the folder relative to Top, without a trailing '/'
};

class Stream;
class Session;
using Env = std::vector<std::pair<std::string, std::string>>;

// One git command whose output holds the outputs of several others: it runs once, and Split
// rewrites its output into theirs, byte for byte, in the order of Parts. Split answers nullopt for
// output it cannot read; each part then runs on its own.
struct SharedQuery {
  std::vector<std::string> Args;
  std::vector<std::vector<std::string>> Parts;
  std::function<std::optional<std::vector<std::string>>(std::string_view)> Split;
};

class Git {
 public:
  // Looks git up on PATH now (LookPath: absolute directories only), so that every child of this
  // runner, and of the runners made from it, runs that one file whatever the repository holds.
  explicit Git(std::string repoPath);
  const std::string& RepoPath() const { return repoPath_; }

  // This runner with a fresh per-run session: identical commands run once, outputs are shared.
  Git ForRun() const;
  // This runner asking git one query per merge and per dead file, as the first design did; kept as
  // the reference the batched computations are compared with.
  Git WithPerItemQueries() const;
  // This runner with authors named as the repository's .mailmap says (git's %aN and %aE for %an
  // and %ae in every format), so that one person with several names or addresses counts once.
  Git WithMailmap() const;
  bool Mailmap() const { return mailmap_; }
  bool PerItemQueries() const { return perItem_; }
  // The session of this run, or a fresh one for a runner made without ForRun.
  std::shared_ptr<Session> SessionForCall() const;
  // Starts these commands on background workers (a runner made by ForRun only; otherwise nothing).
  void Prefetch(const Context& ctx, const std::vector<std::vector<std::string>>& commands) const;
  // Starts q's command on a background worker; its parts are then answered from it (a runner made
  // by ForRun only; otherwise nothing, and each part runs when asked).
  void PrefetchShared(const Context& ctx, SharedQuery q) const;

  // A long-running git child with the runner's directory and environment.
  Expected<std::unique_ptr<Stream>> Start(const Context& ctx, std::vector<std::string> args, bool withStdin,
                                          const Env& extraEnv = {}) const;

  Expected<std::vector<std::string>> LsFiles(const Context& ctx, const std::vector<std::string>& paths = {}) const;
  // One line per author, as `git shortlog -sne --all` counts them: names and addresses mapped by the
  // repository's .mailmap. A .mailmap git cannot read (CheckMailmap) is an error with --mailmap;
  // without, the authors are listed unmapped, each "name <address>" once, and the file is not read.
  Expected<std::vector<std::string>> Shortlog(const Context& ctx) const;
  // Runs with GIT_LITERAL_PATHSPECS=1 so that the path is never read as a glob.
  Expected<std::string> LogFileLastDate(const Context& ctx, const std::string& path) const;
  // The paths among `paths` that the repository's attributes mark as vendored, generated or
  // documentation (linguist-vendored, linguist-generated or linguist-documentation set, or "true"),
  // asked of one `git check-attr --stdin -z`.
  Expected<std::vector<std::string>> MarkedPaths(const Context& ctx, const std::vector<std::string>& paths) const;

  // Where the runner's folder stands: a repository (IsRepository) with or without a commit at HEAD
  // (`git rev-parse --verify --quiet HEAD^{commit}`), else inside another folder's work tree
  // (`git rev-parse --show-toplevel --show-prefix` run there), in a bare repository, or outside any. Fails only when
  // git cannot say whether a repository has a commit, or when KESTROVA_GIT_TIMEOUT is malformed.
  Expected<Standing> Locate(const Context& ctx) const;

  // Runs git to the end: stdout bytes, or "git [args] failed: <why>: <stderr>". Within a run
  // session an identical command (arguments and environment) is answered from the first run.
  // A child that reads the repository's attribute files or its .mailmap is stopped after going
  // KESTROVA_GIT_TIMEOUT seconds (default 600, 0: never) without output, as on a FIFO it would wait
  // for ever; its failure carries a platform::Stalled detail. This holds for Start too.
  Expected<std::string> Run(const Context& ctx, const std::vector<std::string>& args, const Env& extraEnv = {}) const;

 private:
  struct Launch;
  // This runner without a session: the same directory and executable.
  Git Plain() const;
  Expected<platform::ProcessSpec> Spec(const std::vector<std::string>& args, const Env& extraEnv) const;
  Expected<std::string> RunChild(const Context& ctx, const std::vector<std::string>& args, const Env& extraEnv) const;

  std::string repoPath_;
  std::shared_ptr<const Launch> launch_;
  std::shared_ptr<Session> session_;
  bool perItem_ = false;
  bool mailmap_ = false;
};

// What the trace says of one git child: its number, its row of the query table and its command
// line as it starts; its wall time, the bytes it printed and how it ended. Silent unless tracing.
class ChildTrace {
 public:
  ChildTrace() = default;
  explicit ChildTrace(const std::vector<std::string>& argv);
  ChildTrace(ChildTrace&& other) noexcept;
  ChildTrace& operator=(ChildTrace&&) = delete;
  ~ChildTrace();
  void Ended(uint64_t bytes, const Error* failure);

 private:
  long long id_ = 0;  // 0: not traced, or ended
  std::string_view name_;
  std::chrono::steady_clock::time_point start_;
};

// A running git child, read (and written) as the caller goes.
class Stream {
 public:
  Stream(std::vector<std::string> args, std::unique_ptr<platform::StreamingProcess> proc, ChildTrace trace = {})
      : args_(std::move(args)), proc_(std::move(proc)), trace_(std::move(trace)) {}
  platform::StreamingProcess& Process() { return *proc_; }
  // Reads through the next line feed; false at the end of the output. The line excludes the LF.
  bool ReadLine(std::string& line) { return ReadUntil('\n', line); }
  // The same for any separating byte: the text before the next one, or the rest of the output.
  bool ReadUntil(char sep, std::string& text);
  // Waits for git: ok, or the runner's "git [args] failed: ..." error. With stopEarly the rest of
  // the output is not wanted and git is stopped, which is no failure.
  Status Finish(bool stopEarly = false);

 private:
  std::vector<std::string> args_;
  std::unique_ptr<platform::StreamingProcess> proc_;
  ChildTrace trace_;
};

// Number of git processes this process has started (benchmarks report it).
long long ProcessCount();

}  // namespace kestrova::git
