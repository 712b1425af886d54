/*
 * Gives tests temporary directories, a scripted git repository and a way to run processes and
 * capture what they print. Git commands go through RunGit, which sets identity, dates and home
 * directory in the environment, and from there through Run and RunWithin to platform::RunProcess.
 * A git command that fails is recorded as a test failure rather than thrown, so the caller carries
 * on with whatever output it produced. Files written to the repository stay unstaged until one of
 * the commit methods stages everything.
 */
#include "support/repo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process.h"

namespace kestrova::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable string that ends in
  // them.
  std::string tmpl = (fs::temp_directory_path() / "kestrova-test-XXXXXX").string();
  char* p = ::mkdtemp(tmpl.data());
  if (p == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed cleanup from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

// Formats a moment in the past as git's raw date, "@" and epoch seconds in UTC. Fractions of a day
// work: 0.5 goes back 43200 seconds.
std::string DateFor(double daysAgo) {
  auto now = std::chrono::system_clock::now();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  long long at = secs - static_cast<long long>(daysAgo * 86400.0);
  return "@" + std::to_string(at) + " +0000";
}

}  // namespace

TestRepo::TestRepo() {
  Git({"init", "-q", "-b", "main"});
  Git({"config", "user.name", "Test"});
  Git({"config", "user.email", "test@example.com"});
  // Commits must not depend on a signing key being present on the machine.
  Git({"config", "commit.gpgsign", "false"});
  // Makes git print paths with non-ASCII bytes in quotes with octal escapes.
  Git({"config", "core.quotepath", "true"});
}

void TestRepo::Write(const std::string& path, const std::string& content) {
  fs::path p = fs::path(Path()) / path;
  fs::create_directories(p.parent_path());
  WriteFile(p.string(), content);
}

void TestRepo::Remove(const std::string& path) {
  // git rm deletes the file and stages the deletion at once; "--" keeps a path that begins with a
  // dash from being read as an option.
  Git({"rm", "-q", "--", path});
}

std::string TestRepo::Git(const std::vector<std::string>& args, double daysAgo, const Author& author,
                          const Author* committer) {
  const std::string date = DateFor(daysAgo);
  return RunGit(args, date, date, author, committer);
}

std::string TestRepo::RunGit(const std::vector<std::string>& args, const std::string& authorDate,
                             const std::string& committerDate, const Author& author, const Author* committer) {
  // Without a separate committer, the author is recorded in both roles.
  const Author& c = committer ? *committer : author;
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Skipping the system config and pointing HOME at the repository keep the machine's
  // /etc/gitconfig and ~/.gitconfig from changing results.
  RunResult r = Run(argv,
                    {{"GIT_AUTHOR_NAME", author.name},
                     {"GIT_AUTHOR_EMAIL", author.email},
                     {"GIT_AUTHOR_DATE", authorDate},
                     {"GIT_COMMITTER_NAME", c.name},
                     {"GIT_COMMITTER_EMAIL", c.email},
                     {"GIT_COMMITTER_DATE", committerDate},
                     {"GIT_CONFIG_NOSYSTEM", "1"},
                     {"HOME", Path()}},
                    Path());
  if (r.exit_code != 0) {
    ADD_FAILURE() << "git command failed (" << r.exit_code << "): " << r.err;
  }
  return r.out;
}

std::string TestRepo::Commit(const std::string& message, const Author& author, double daysAgo,
                             const Author* committer) {
  // Stages new, changed and deleted files alike, so the commit takes in everything done since the
  // last one; with nothing changed, --allow-empty still makes a commit.
  Git({"add", "-A"});
  Git({"commit", "-q", "--allow-empty", "--no-verify", "-m", message}, daysAgo, author, committer);
  std::string h = Git({"rev-parse", "HEAD"});
  while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
  return h;
}

std::string TestRepo::CommitFiles(const std::map<std::string, std::string>& files, const std::string& message,
                                  const Author& author, double daysAgo) {
  // Commit() stages the whole tree, so earlier pending changes join these files.
  for (const auto& [p, c] : files) Write(p, c);
  return Commit(message, author, daysAgo);
}

std::string TestRepo::Merge(const std::string& branch, const std::string& message, const Author& author,
                            double daysAgo) {
  // --no-ff creates a merge commit even where the branch could simply be fast-forwarded.
  Git({"merge", "-q", "--no-ff", "--no-edit", "-m", message, branch}, daysAgo, author);
  std::string h = Git({"rev-parse", "HEAD"});
  while (!h.empty() && h.back() == '\n') h.pop_back();
  return h;
}

std::string TestRepo::Head() {
  std::string h = Git({"rev-parse", "HEAD"});
  while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
  return h;
}

std::string TestRepo::CommitAt(const std::string& message, const std::string& date, const Author& author,
                               const std::string& authorDate) {
  Git({"add", "-A"});
  // The date goes to git as given, without DateFor(). An empty authorDate means both dates are the
  // same.
  RunGit({"commit", "-q", "--allow-empty", "--no-verify", "-m", message}, authorDate.empty() ? date : authorDate, date,
         author, nullptr);
  return Head();
}

std::string TestRepo::MergeAt(const std::string& branch, const std::string& message, const std::string& date,
                              const Author& author) {
  RunGit({"merge", "-q", "--no-ff", "--no-edit", "-m", message, branch}, date, date, author, nullptr);
  return Head();
}

namespace {
// A limit of zero or less means no time limit, which is how Run() and RunBinary() call it.
RunResult RunWithin(std::chrono::seconds limit, const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& env, const std::string& dir) {
  platform::ProcessSpec spec{argv, dir, env};
  const Context ctx = limit.count() > 0 ? Context::WithTimeout(limit) : Context::Background();
  platform::ProcessOutput o = platform::RunProcess(ctx, spec);
  RunResult r;
  r.exit_code = o.exit_code;
  r.out = std::move(o.out);
  r.err = std::move(o.err);
  // A failure without a real exit code is appended to the captured stderr, so a test that prints
  // err shows the reason.
  if (o.failure && o.exit_code < 0) r.err += "[run failure: " + o.failure->Message() + "]";
  // With a limit of 5 seconds the note reads "still running after 5s: killed".
  if (o.failure && ctx.Done()) r.err += "[still running after " + std::to_string(limit.count()) + "s: killed]";
  return r;
}
}  // namespace

RunResult Run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
              const std::string& dir) {
  return RunWithin(std::chrono::seconds(0), argv, env, dir);
}

RunResult RunBinary(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
                    const std::string& dir) {
  return RunBinaryWithin(std::chrono::seconds(0), args, env, dir);
}

RunResult RunBinaryWithin(std::chrono::seconds limit, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env, const std::string& dir) {
  std::vector<std::string> argv{KESTROVA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunWithin(limit, argv, env, dir);
}

// Binary mode returns the bytes unchanged. A file that cannot be opened yields an empty string,
// the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces earlier content. The parent directory must exist already; TestRepo::Write() creates it
// first.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace kestrova::testing
