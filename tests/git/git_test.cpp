/*
 * Checks the git layer from both ends: which command lines it builds, and how it reads the output
 * or failure of a child process. The fixture tests put a recording script first on PATH and
 * compare the arguments it logged, so no repository is needed there. The other tests run the
 * installed git in temporary directories, or a stub that hangs, and look at parsed results, error
 * messages and the fate of the child. PATH belongs to the whole process, so a test that changes it
 * has to put it back before the next one starts.
 */
#include "git/git.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "git/window.h"
#include "support/repo.h"
#include "support/stub_git.h"

namespace kestrova::git {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempDir;

// A .git entry counts when it is a directory or a regular file, the latter being how a linked work
// tree marks itself. Existence alone is not enough: a FIFO named .git is refused, as is a folder
// without the entry or a path that is missing.
TEST(IsRepository, Cases) {
  TempDir d;
  std::filesystem::create_directories(d.Path() + "/repo/.git");
  std::filesystem::create_directories(d.Path() + "/worktree");
  testing::WriteFile(d.Path() + "/worktree/.git", "gitdir: /elsewhere\n");
  std::filesystem::create_directories(d.Path() + "/plain");
  ::mkfifo((d.Path() + "/odd").c_str(), 0600);
  std::filesystem::create_directories(d.Path() + "/fifo");
  ::mkfifo((d.Path() + "/fifo/.git").c_str(), 0600);

  EXPECT_TRUE(IsRepository(d.Path() + "/repo"));
  EXPECT_TRUE(IsRepository(d.Path() + "/repo/"));
  EXPECT_TRUE(IsRepository(d.Path() + "/worktree"));
  EXPECT_FALSE(IsRepository(d.Path() + "/plain"));
  EXPECT_FALSE(IsRepository(d.Path() + "/missing"));
  EXPECT_FALSE(IsRepository(d.Path() + "/fifo"));
}

// A stub git first on PATH that records its arguments (one per line) and working directory.
class RecordingGit : public ::testing::Test {
 protected:
  // The script's pwd line truncates the log and later lines append, so the log holds the latest
  // call only. An unset GIT_LITERAL_PATHSPECS still leaves an empty last line, which keeps the
  // layout the same for every call.
  void SetUp() override {
    bin_ = dir_.Path() + "/bin";
    std::filesystem::create_directories(bin_);
    log_ = dir_.Path() + "/args.log";
    testing::WriteFile(bin_ + "/git",
                       "#!/bin/sh\n"
                       "pwd > \"" +
                           log_ +
                           "\"\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                           log_ +
                           "\"; done\n"
                           "printf '%s\\n' \"$GIT_LITERAL_PATHSPECS\" >> \"" +
                           log_ +
                           "\"\n"
                           "printf 'out1\\nout2\\n'\n");
    std::filesystem::permissions(bin_ + "/git", std::filesystem::perms::owner_all);
    const char* old = std::getenv("PATH");
    // A std::string can't be built from a null pointer, which getenv returns when PATH is unset.
    oldPath_ = old ? old : "";
    ::setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }

  // The recorded call: working directory, then the arguments, then GIT_LITERAL_PATHSPECS.
  std::vector<std::string> Recorded() { return SplitLines(testing::ReadFile(log_)); }

  TempDir dir_;
  std::string bin_, log_, oldPath_;
};

TEST_F(RecordingGit, ExactArgumentLists) {
  Git g(dir_.Path());
  auto ctx = Context::Background();
  struct Case {
    std::function<bool()> call;
    std::vector<std::string> args;
  };
  // The fields in order are format, since, until, extra arguments, revision range and paths. The
  // empty until here must add no argument at all.
  LogOptions all{"format:%H", "12.months ago", "", {"--merges"}, "abc^1..abc", {}};
  LogOptions withPath = all;
  withPath.Paths = {"src/a b.php"};
  // Paths bring --full-history and the -- separator with them. A window's paths also get the
  // :(literal) prefix and --diff-merges=first-parent, while its merges listing leaves the paths
  // out: MakeWindow(1, {"src"}) ends in --merges.
  std::vector<Case> cases{
      {[&] { return g.LsFiles(ctx).has_value(); }, {"ls-files", "-z"}},
      {[&] { return g.Run(ctx, LogArgs(all)).has_value(); },
       {"log", "--format=format:%H", "--since=12.months ago", "--merges", "abc^1..abc"}},
      {[&] { return g.Run(ctx, LogArgs(withPath)).has_value(); },
       {"log", "--format=format:%H", "--since=12.months ago", "--merges", "abc^1..abc", "--full-history", "--",
        "src/a b.php"}},
      {[&] {
         return g.LsFiles(ctx, {"src", "lib/a b"}).has_value();
       },
       {"ls-files", "-z", "--", "src", "lib/a b"}},
      {[&] { return g.Run(ctx, WindowLogArgs(MakeWindow(1, {"src"}))).has_value(); },
       {"log", "--format=format:%H%x00%P%x00%an%x00%cn%x00%ce%x00%ct%x00%s%x00%B%x00", "--since=1.months ago", "-z",
        "--name-status", "--diff-merges=first-parent", "--full-history", "--", ":(literal)src"}},
      {[&] { return g.Run(ctx, WindowMergesArgs(MakeWindow(1, {"src"}))).has_value(); },
       {"log", "--format=format:%H%x00%P%x00%an%x00%cn%x00%ce%x00%ct%x00%s%x00%B%x00", "--since=1.months ago", "-z",
        "--merges"}},
      {[&] {
         // With only until set, the command shrinks to log and --until; an empty format or range
         // must not turn into an empty argument.
         return g.Run(ctx, LogArgs(LogOptions{"", "", "2 days ago", {}, "", {}})).has_value();
       },
       {"log", "--until=2 days ago"}},
      {[&] { return g.Shortlog(ctx).has_value(); }, {"shortlog", "-sne", "--all"}},
      {[&] { return g.Run(ctx, WindowLogArgs(MakeWindow(6, {}))).has_value(); },
       {"log", "--format=format:%H%x00%P%x00%an%x00%cn%x00%ce%x00%ct%x00%s%x00%B%x00", "--since=6.months ago", "-z",
        "--name-status"}},
  };
  for (const auto& c : cases) {
    // Stops at a failed call, as the log could otherwise still hold the previous case's recording.
    ASSERT_TRUE(c.call());
    auto rec = Recorded();
    // The slice below drops the directory in front and the environment value at the end, so it
    // needs at least two lines.
    ASSERT_GE(rec.size(), 2u);
    EXPECT_EQ(rec.front(), dir_.Path());
    std::vector<std::string> args(rec.begin() + 1, rec.end() - 1);
    EXPECT_EQ(args, c.args);
    EXPECT_EQ(rec.back(), "");  // no literal-pathspec switch for these
  }
}

// The path is passed bare and the trailing 1 is the environment switch, which makes git take the
// brackets as plain characters. Only the final line feed of the output is trimmed; the inner one
// stays.
TEST_F(RecordingGit, LogFileLastDateTreatsPathLiterallyAndTrims) {
  Git g(dir_.Path());
  auto date = g.LogFileLastDate(Context::Background(), "pages/[id].tsx");
  ASSERT_TRUE(date.has_value());
  EXPECT_EQ(*date, "out1\nout2");
  auto rec = Recorded();
  EXPECT_EQ(std::vector<std::string>(rec.begin() + 1, rec.end()),
            (std::vector<std::string>{"log", "-1", "--format=%cI", "--", "pages/[id].tsx", "1"}));
}

TEST_F(RecordingGit, EmptyRepoPathRunsInCurrentDirectory) {
  Git g("");
  ASSERT_TRUE(g.Shortlog(Context::Background()).has_value());
  EXPECT_EQ(Recorded().front(), std::filesystem::current_path().string());
}

// Relies on the temporary directory not lying inside a repository. The child's stderr is appended
// as it came, including its last line feed.
TEST(GitRun, FailureMessageCarriesArgumentsStatusAndStderr) {
  TempDir d;
  Git g(d.Path());
  auto r = g.LsFiles(Context::Background());
  ASSERT_FALSE(r.has_value());
  const std::string& msg = r.error().Message();
  EXPECT_THAT(msg, StartsWith("git [ls-files -z] failed: exit status 128: fatal: not a git repository"));
  EXPECT_EQ(msg.back(), '\n');
}

TEST(GitRun, MissingExecutable) {
  const char* old = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer getenv returned. PATH is restored ahead
  // of the assertions, since a failing ASSERT returns at once and would leave later tests without
  // git.
  std::string saved = old ? old : "";
  ::setenv("PATH", "/nonexistent", 1);
  Git g(".");
  auto r = g.Shortlog(Context::Background());
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "git [shortlog -sne --all] failed: exec: \"git\": executable file not found in $PATH: ");
}

TEST(GitRun, CancellingKillsAndReapsTheRunningChild) {
  testing::TestRepo repo;
  repo.CommitFiles({{"a.txt", "a"}}, "init");
  // The stub becomes the hanging child itself (exec), so its pid is the child's.
  testing::StubGit stub(R"([ "$1" = log ] && { echo $$ > PID.tmp; mv PID.tmp PID; exec sleep 60; })");
  Git g(repo.Path());
  auto ctx = Context::WithCancel();
  // Has to be set up before Run, which blocks until the child ends. The stub writes PID.tmp and
  // renames it, so once PID exists its content is complete.
  testing::CancelWhenCreated cancel(ctx, repo.Path() + "/PID");
  const auto started = std::chrono::steady_clock::now();
  auto r = g.Run(ctx, {"log", "--format=%H"});
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().Message(), StartsWith("git [log --format=%H] failed: "));
  // The child sleeps for 60 seconds, so returning within 30 shows that it was killed and not
  // waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  const pid_t pid = std::stoi(testing::ReadFile(repo.Path() + "/PID"));
  // Reaped, not only killed: no zombie keeps the pid.
  EXPECT_EQ(::kill(pid, 0), -1);
  // Signal 0 only probes the pid. A zombie would still be found, so ESRCH means that the child has
  // been waited for.
  EXPECT_EQ(errno, ESRCH);
}

TEST(GitRun, RealRepositoryQuotedPathsAndLiteralPathspecs) {
  testing::TestRepo repo;
  repo.CommitFiles({{"pages/i.tsx", "x"}}, "one", {}, 5);
  repo.CommitFiles({{"pages/[id].tsx", "y"}, {"caf\xc3\xa9.php", "z"}}, "two", {}, 3);
  Git g(repo.Path());
  auto ctx = Context::Background();
  // The empty format leaves nothing but file names, and -z makes git print them raw instead of
  // quoting the é as octal escapes.
  auto names = g.Run(ctx, {"log", "--format=", "-z", "--name-only"});
  ASSERT_TRUE(names.has_value());
  EXPECT_THAT(SplitNul(*names), ::testing::UnorderedElementsAre("pages/[id].tsx", "caf\xc3\xa9.php", "pages/i.tsx"));

  auto files = g.LsFiles(ctx);
  ASSERT_TRUE(files.has_value());
  EXPECT_THAT(*files, ::testing::Contains("caf\xc3\xa9.php"));

  // As a glob, [id] would match pages/i.tsx too and both would get the newest date.
  auto d1 = g.LogFileLastDate(ctx, "pages/[id].tsx");
  auto d2 = g.LogFileLastDate(ctx, "pages/i.tsx");
  ASSERT_TRUE(d1 && d2);
  EXPECT_NE(*d1, *d2);
  // For a path without commits git log prints nothing and exits with 0, so the answer is an empty
  // string and not an error.
  auto none = g.LogFileLastDate(ctx, "never/there.php");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, "");
}

// An attribute given an empty value in .gitattributes is a field of its own in check-attr's output;
// the attributes of every later path are read where they stand.
TEST(GitRun, MarkedPathsAfterAnAttributeWithAnEmptyValue) {
  testing::TestRepo repo;
  // README.md is asked about first, so its empty value precedes the other answers; a reader that
  // skipped empty fields would be one field off from there on. The empty value itself does not
  // mark the file.
  repo.CommitFiles({{".gitattributes", "*.md linguist-documentation=\nvendor/** linguist-vendored\n"},
                    {"README.md", "x"},
                    {"vendor/lib.js", "x"},
                    {"app.js", "x"}},
                   "one", {}, 5);
  auto marked = Git(repo.Path()).MarkedPaths(Context::Background(), {"README.md", "vendor/lib.js", "app.js"});
  ASSERT_TRUE(marked.has_value()) << marked.error().Message();
  EXPECT_THAT(*marked, ::testing::ElementsAre("vendor/lib.js"));
}

}  // namespace
}  // namespace kestrova::git

namespace kestrova::git {
namespace {

// The %x00 in the message is the literal text of the argument; git turns it into NUL bytes only in
// its output.
TEST(RunSession, AFailingListingNamesItsCommand) {
  TempDir notRepo;
  auto r = Git(notRepo.Path()).ForRun().Run(Context::Background(), WindowLogArgs(MakeWindow(3, {})));
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().Message(),
              StartsWith("git [log --format=format:%H%x00%P%x00%an%x00%cn%x00%ce%x00%ct%x00%s%x00%B%x00 "
                         "--since=3.months ago -z --name-status] failed: "));
}

}  // namespace
}  // namespace kestrova::git
