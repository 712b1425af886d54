#include "git/git.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <utility>

#include "git/commits.h"
#include "git/local_files.h"
#include "git/session.h"
#include "git/trees.h"
#include "platform/format.h"
#include "platform/numbers.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "platform/trace.h"

namespace kestrova::git {
namespace {

std::atomic<long long> processCount{0};

// Settings every git child gets as command-line configuration (GIT_CONFIG_COUNT), which outranks
// the repository's own .git/config: the repository under analysis is untrusted input, and a
// read-only query must neither run a program it names nor print something our parsers do not expect.
constexpr std::pair<std::string_view, std::string_view> kPinnedConfig[] = {
    // Programs a read-only query would run: the file-system monitor (whenever ls-files reads the
    // index), signature verification of every signed commit (gpg.program, gpg.ssh.program), hooks.
    {"core.fsmonitor", "false"},
    {"log.showSignature", "false"},
    {"core.hooksPath", "/dev/null"},
    // What the name listings print, held at git's defaults: a rename under its new name only (with
    // the usual search limit), the root commit's files, files in recorded order, submodule changes
    // listed, one path's history not followed across renames (the last-change date), C-quoted names.
    {"diff.renames", "true"},
    {"diff.renameLimit", "1000"},
    {"log.showRoot", "true"},
    {"diff.orderFile", "/dev/null"},
    {"diff.ignoreSubmodules", "untracked"},
    {"log.follow", "false"},
    {"core.quotePath", "true"},
    // Names, subjects and messages in UTF-8 (i18n.commitEncoding would otherwise change it too).
    {"i18n.logOutputEncoding", "UTF-8"},
    // Files git would read on its own: a mailmap only for %aN and %aE (asked for with --mailmap) and
    // for the author count, and then only the repository's .mailmap, never one a setting names; no
    // attributes file but the repository's own .gitattributes and info/attributes. A setting could
    // otherwise name a FIFO or /dev/zero, on which git would wait, or read, for ever.
    {"log.mailmap", "false"},
    {"mailmap.file", "/dev/null"},
    {"mailmap.blob", ""},
    {"core.attributesFile", "/dev/null"},
};
// What the caller's environment would make git read instead of the repository at the runner's path
// (another git directory, work tree, index or object store), and the settings `git -c` exports,
// which git reads after the pinned ones and which would outrank them: no child inherits these.
const std::vector<std::string> kClearedEnvironment = {
    "GIT_CONFIG_PARAMETERS", "GIT_DIR",
    "GIT_WORK_TREE",         "GIT_INDEX_FILE",
    "GIT_OBJECT_DIRECTORY",  "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_COMMON_DIR",
};

// Not pinned, since none of our queries reaches them: pagers (standard output is never a terminal),
// diff.external, textconv and filter drivers (no patches, no work-tree contents), and the settings
// that only change formats we do not print (%H, %P, %T, %an, %cn, %ce, %cI, %ct, %at, %s and %B ignore abbreviation,
// date, decoration, colour, mailmap and notes settings).

// The environment of every git child: the pinned settings after any the user gave the same way,
// and no transport at all. A partial clone fetches missing objects on demand, which would run its
// remote's helper, ssh command or credential helper; "(none)" names no protocol, so every one is refused.
Env SafeEnvironment() {
  int count = 0;
  if (const char* given = std::getenv("GIT_CONFIG_COUNT")) {
    const std::string_view v(given);
    int n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec == std::errc() && end == v.data() + v.size() && n > 0) count = n;
  }
  Env env;
  for (const auto& [key, value] : kPinnedConfig) {
    env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(count), key);
    env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(count), value);
    ++count;
  }
  env.emplace_back("GIT_CONFIG_COUNT", std::to_string(count));
  env.emplace_back("GIT_ALLOW_PROTOCOL", "(none)");
  return env;
}

// "[arg arg ...]", as failures name the command.
std::string JoinArgs(const std::vector<std::string>& args) {
  return "[" + platform::Join(args, " ") + "]";
}

// How long a git child that reads the repository's own files may go without output: seconds from
// KESTROVA_GIT_TIMEOUT when set (0: no limit), else ten minutes.
Expected<std::chrono::milliseconds> StallLimitFromEnvironment() {
  constexpr std::chrono::seconds kDefault{600};
  const char* given = std::getenv("KESTROVA_GIT_TIMEOUT");
  if (given == nullptr || *given == '\0') return kDefault;
  const std::string_view v(given);
  auto n = platform::numbers::Atoi(v);
  // A year of seconds is more than anyone waits, and keeps the milliseconds far from overflow.
  if (!n || *n < 0 || *n > 366 * 24 * 3600 ||
      !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Fail("KESTROVA_GIT_TIMEOUT=" + platform::Quote(v) + ": want a whole number of seconds (0: no limit)");
  }
  return std::chrono::seconds(*n);
}

// Whether git reads files of the repository beyond its objects and index for this command, files
// that a prepared repository can make a FIFO or a device: the attribute files (check-attr, and
// every listing of changed paths, whose rename detection asks whether a file is binary) and the
// .mailmap (shortlog, and the %aN and %aE placeholders).
bool ReadsLocalFiles(const std::vector<std::string>& argv) {
  static const std::set<std::string_view> kDiffOutput = {"--name-only", "--name-status", "--stat",  "--numstat",
                                                         "--shortstat", "--raw",         "--patch", "-p"};
  for (const std::string& a : argv) {
    if (a == "check-attr" || a == "shortlog" || kDiffOutput.contains(a)) return true;
    if ((a.starts_with("--format=") || a.starts_with("--pretty=")) &&
        (a.find("%aN") != std::string::npos || a.find("%aE") != std::string::npos ||
         a.find("%cN") != std::string::npos || a.find("%cE") != std::string::npos)) {
      return true;
    }
  }
  return false;
}

// A child's failure as the runner words it; a stalled one says which limit stopped it.
std::string Describe(const Error& failure) {
  if (failure.As<platform::Stalled>() == nullptr) return failure.Message();
  return failure.Message() + " (KESTROVA_GIT_TIMEOUT sets this limit)";
}

}  // namespace

struct Git::Launch {
  Expected<std::string> executable;
  Env env;
  Expected<std::chrono::milliseconds> stallLimit;
};

Git::Git(std::string repoPath)
    : repoPath_(std::move(repoPath)),
      launch_(std::make_shared<const Launch>(
          Launch{platform::LookPath("git"), SafeEnvironment(), StallLimitFromEnvironment()})) {}

Git Git::WithMailmap() const {
  Git g = *this;
  g.mailmap_ = true;
  return g;
}

Git Git::Plain() const {
  Git g = *this;
  g.session_.reset();
  g.perItem_ = false;
  return g;
}

bool IsRepository(const std::string& path) {
  std::string p = path.empty() ? "." : path;
  if (p.back() != '/') p += '/';
  p += ".git";
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode);
}

Git Git::ForRun() const {
  Git g = Plain();
  g.session_ = std::make_shared<Session>(Plain());
  return g;
}

Git Git::WithPerItemQueries() const {
  Git g = Plain();
  g.perItem_ = true;
  return g;
}

std::shared_ptr<Session> Git::SessionForCall() const {
  return session_ ? session_ : std::make_shared<Session>(Plain());
}

void Git::Prefetch(const Context& ctx, const std::vector<std::vector<std::string>>& commands) const {
  if (session_) session_->Prefetch(ctx, commands);
}

void Git::PrefetchShared(const Context& ctx, SharedQuery q) const {
  if (session_) session_->PrefetchShared(ctx, std::move(q));
}

Expected<std::string> Git::Run(const Context& ctx, const std::vector<std::string>& args, const Env& extraEnv) const {
  if (session_) return session_->Run(ctx, args, extraEnv);
  return RunChild(ctx, args, extraEnv);
}

// Every git child: the git found when the runner was made, the arguments after "git", the
// repository as working directory, the environment with the safe settings plus extraEnv. Each one
// is counted.
Expected<platform::ProcessSpec> Git::Spec(const std::vector<std::string>& args, const Env& extraEnv) const {
  if (!launch_->executable) return Fail(launch_->executable.error());
  if (!launch_->stallLimit) return Fail(launch_->stallLimit.error());
  platform::ProcessSpec spec;
  spec.executable = *launch_->executable;
  spec.argv.reserve(args.size() + 1);
  spec.argv.push_back("git");
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  if (mailmap_) {
    for (std::string& a : spec.argv) {
      if (!a.starts_with("--format=") && !a.starts_with("--pretty=")) continue;
      for (auto [from, to] : {std::pair{"%an", "%aN"}, std::pair{"%ae", "%aE"}}) {
        for (size_t at = a.find(from); at != std::string::npos; at = a.find(from, at + 3)) a.replace(at, 3, to);
      }
    }
  }
  if (ReadsLocalFiles(spec.argv)) spec.stall_limit = *launch_->stallLimit;
  spec.dir = repoPath_;
  spec.extra_env = launch_->env;
  spec.unset_env = kClearedEnvironment;
  spec.extra_env.insert(spec.extra_env.end(), extraEnv.begin(), extraEnv.end());
  processCount.fetch_add(1, std::memory_order_relaxed);
  return spec;
}

Expected<std::unique_ptr<Stream>> Git::Start(const Context& ctx, std::vector<std::string> args, bool withStdin,
                                             const Env& extraEnv) const {
  auto spec = Spec(args, extraEnv);
  if (!spec) {
    std::string msg = "git " + JoinArgs(args) + " failed: " + spec.error().Message() + ": ";
    return Fail(Error(std::move(msg), std::move(spec.error())));
  }
  ChildTrace trace(spec->argv);
  auto proc = platform::StreamingProcess::Start(ctx, *spec, withStdin);
  if (!proc) {
    std::string msg = "git " + JoinArgs(args) + " failed: " + proc.error().Message() + ": ";
    Error failure(std::move(msg), std::move(proc.error()));
    trace.Ended(0, &failure);
    return Fail(std::move(failure));
  }
  return std::make_unique<Stream>(std::move(args), std::move(*proc), std::move(trace));
}

bool Stream::ReadUntil(char sep, std::string& line) {
  size_t scanned = 0;
  while (true) {
    std::string_view buf = proc_->Buffered();
    size_t nl = buf.find(sep, scanned);
    if (nl != std::string_view::npos) {
      line.assign(buf.substr(0, nl));
      proc_->Consume(nl + 1);
      return true;
    }
    scanned = buf.size();
    if (!proc_->Fill()) {
      buf = proc_->Buffered();
      if (buf.empty()) return false;
      line.assign(buf);
      proc_->Consume(buf.size());
      return true;
    }
  }
}

Status Stream::Finish(bool stopEarly) {
  std::optional<Error> failure = proc_->Finish(stopEarly);
  if (!failure) {
    trace_.Ended(proc_->BytesRead(), nullptr);
    return Ok();
  }
  std::string msg = "git " + JoinArgs(args_) + " failed: " + Describe(*failure) + ": " + proc_->ErrText();
  Error err(std::move(msg), std::move(*failure));
  trace_.Ended(proc_->BytesRead(), &err);
  return Fail(std::move(err));
}

Expected<std::string> Git::RunChild(const Context& ctx, const std::vector<std::string>& args,
                                    const Env& extraEnv) const {
  auto spec = Spec(args, extraEnv);
  if (!spec) {
    std::string msg = "git " + JoinArgs(args) + " failed: " + spec.error().Message() + ": ";
    return Fail(Error(std::move(msg), std::move(spec.error())));
  }
  ChildTrace trace(spec->argv);
  platform::ProcessOutput out = platform::RunProcess(ctx, *spec);
  if (out.failure) {
    std::string msg = "git " + JoinArgs(args) + " failed: " + Describe(*out.failure) + ": " + out.err;
    Error failure(std::move(msg), std::move(*out.failure));
    trace.Ended(out.out.size(), &failure);
    return Fail(std::move(failure));
  }
  trace.Ended(out.out.size(), nullptr);
  return std::move(out.out);
}

Expected<Standing> Git::Locate(const Context& ctx) const {
  // Asked first in every run, so that a malformed limit is reported on its own.
  if (!launch_->stallLimit) return Fail(launch_->stallLimit.error());
  if (IsRepository(repoPath_)) {
    const std::vector<std::string> args = HeadCommitArgs();
    auto spec = Spec(args, {});
    if (!spec) return Fail(Error("git " + JoinArgs(args) + " failed: " + spec.error().Message(), spec.error()));
    ChildTrace trace(spec->argv);
    const platform::ProcessOutput out = platform::RunProcess(ctx, *spec);
    trace.Ended(out.out.size(), out.failure ? &*out.failure : nullptr);
    if (!out.failure) return Standing{Standing::Kind::Ready, "", ""};
    // --quiet: an unborn HEAD is status 1 and nothing said; anything else is a failure of its own.
    if (out.exit_code == 1 && out.err.empty()) return Standing{Standing::Kind::NoCommits, "", ""};
    return Fail(Error("git " + JoinArgs(args) + " failed: " + out.failure->Message() + ": " + out.err, *out.failure));
  }
  // Any failure here (no such folder, not in a work tree, a work tree git refuses) leaves the
  // folder outside every repository the run could read.
  auto said = Plain().RunChild(ctx, WorkTreeTopArgs(), {});
  if (!said) {
    auto bare = Plain().RunChild(ctx, IsBareArgs(), {});
    if (bare && platform::TrimSpace(*bare) == "true") return Standing{Standing::Kind::Bare, "", ""};
    return Standing{};
  }
  // Two lines: the top, then the folder under it with a trailing '/'.
  std::string_view text = *said;
  if (text.ends_with('\n')) text.remove_suffix(1);
  const size_t cut = text.rfind('\n');
  if (cut == std::string_view::npos || cut == 0) return Standing{};
  std::string_view folder = text.substr(cut + 1);
  if (folder.ends_with('/')) folder.remove_suffix(1);
  return Standing{Standing::Kind::Inside, std::string(text.substr(0, cut)), std::string(folder)};
}

namespace {
std::atomic<long long> tracedChildren{0};
}  // namespace

ChildTrace::ChildTrace(const std::vector<std::string>& argv) {
  if (!platform::Tracing()) return;
  id_ = ++tracedChildren;
  start_ = std::chrono::steady_clock::now();
  const std::span<const std::string> args = std::span(argv).subspan(argv.empty() ? 0 : 1);
  const Query* q = QueryOf(args);
  name_ = q != nullptr ? q->Name : std::string_view("unlisted query");
  std::string line = "git #" + std::to_string(id_) + " starts: " + std::string(name_);
  if (q != nullptr) line += " (" + std::string(q->Why) + "; read by " + std::string(q->Reader) + ")";
  line += ": " + platform::Join(argv, " ");
  platform::Trace(line);
}

ChildTrace::ChildTrace(ChildTrace&& other) noexcept
    : id_(std::exchange(other.id_, 0)), name_(other.name_), start_(other.start_) {}

ChildTrace::~ChildTrace() {
  // A child its reader let go before the end of its output.
  if (id_ != 0) {
    const Error stopped("stopped before the end of its output");
    Ended(0, &stopped);
  }
}

void ChildTrace::Ended(uint64_t bytes, const Error* failure) {
  if (id_ == 0) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char took[32];
  std::snprintf(took, sizeof took, "%.3f s", seconds);
  std::string line = "git #" + std::to_string(id_) + " ends: " + std::string(name_) + ", " + took + ", " +
                     std::to_string(bytes) + " bytes read";
  if (failure != nullptr) line += ", " + failure->Message();
  platform::Trace(line);
  id_ = 0;
}

long long ProcessCount() {
  return processCount.load();
}

Expected<std::vector<std::string>> Git::MarkedPaths(const Context& ctx, const std::vector<std::string>& paths) const {
  auto s = Start(ctx, MarkedPathsArgs(), true);
  RETURN_IF_ERROR(s);
  platform::StreamingProcess& proc = (*s)->Process();
  std::string input;
  for (const std::string& p : paths) input.append(p).push_back('\0');
  // A child that stops reading has failed; Finish says how.
  if (proc.Write(input)) proc.CloseInput();
  while (proc.Fill()) {
  }
  std::vector<std::string> marked = ParseMarkedPaths(proc.Buffered());
  auto finished = (*s)->Finish();
  RETURN_IF_ERROR(finished);
  return marked;
}

Expected<std::vector<std::string>> Git::LsFiles(const Context& ctx, const std::vector<std::string>& paths) const {
  auto out = Run(ctx, LsFilesArgs(paths));
  RETURN_IF_ERROR(out);
  return SplitNul(*out);
}

namespace {
Expected<std::vector<std::string>> Lines(Expected<std::string> out) {
  RETURN_IF_ERROR(out);
  return SplitLines(*out);
}
}  // namespace

Expected<std::vector<std::string>> Git::Shortlog(const Context& ctx) const {
  auto mailmap = CheckMailmap(repoPath_);
  if (!mailmap) {
    if (mailmap_) return Fail(std::move(mailmap.error()));
    // A .mailmap git cannot read maps nobody: the distinct authors as they are written.
    auto idents = Lines(Run(ctx, AuthorIdentsArgs()));
    RETURN_IF_ERROR(idents);
    std::sort(idents->begin(), idents->end());
    idents->erase(std::unique(idents->begin(), idents->end()), idents->end());
    return idents;
  }
  return Lines(Run(ctx, ShortlogArgs()));
}

Expected<std::string> Git::LogFileLastDate(const Context& ctx, const std::string& path) const {
  auto out = Run(ctx, LastChangeArgs(path), {{"GIT_LITERAL_PATHSPECS", "1"}});
  RETURN_IF_ERROR(out);
  return std::string(platform::TrimSpace(*out));
}

}  // namespace kestrova::git
