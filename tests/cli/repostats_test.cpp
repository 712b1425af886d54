/*
 * Checks the figures gathered about a repository: its main language, its counts of files, commits
 * and authors, and its age in whole days. The language table runs on bare path lists, while the
 * other tests build a TestRepo and query it through HistoryOf. The last two tests cover failure:
 * an empty repository, whose git error must reach the caller unchanged, and a cancelled query,
 * which must leave no git process behind.
 */
#include "cli/repostats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "history/git_history.h"
#include "support/repo.h"
#include "support/stub_git.h"

namespace kestrova::cli {
namespace {

using testing::Author;
using testing::TestRepo;

// Each call builds a new GitHistory, so two calls in one test query the same repository through
// separate objects.
history::GitHistory HistoryOf(const TestRepo& repo, const Context& ctx = Context::Background()) {
  return history::GitHistory(ctx, git::Git(repo.Path()), 12, {});
}

TEST(RepoStats, PrimaryLanguageTable) {
  struct Case {
    std::vector<std::string> paths;
    std::string want;
  };
  // In the row with three .py files, .js and .jsx hold two each; added up per language they would
  // win 4 to 3.
  const Case cases[] = {
      {{"Makefile", "Dockerfile", "README"}, "unknown"},
      {{}, "unknown"},
      {{"a.go", "b.go", "c.go", "a.md", "b.md", "c.md"}, "Go"},  // tie: "go" sorts first
      {{"a.md", "b.md", "c.md", "a.go", "b.go"}, "MD"},
      {{"src/Main.PY", "util.py", "notes."}, "Python"},
      {{".gitignore"}, "GITIGNORE"},
      {{"a.py", "b.py", "c.py", "a.js", "b.js", "c.jsx", "d.jsx"}, "Python"},  // per extension, not per language
      {{"x.tar.gz"}, "GZ"},
      {{"dir.v2\\file", "win\\path\\App.TSX"}, "TypeScript"},
      {{"dir.v2/Makefile", "a.rb"}, "Ruby"},
      {{"a.mjs"}, "JavaScript"},
      {{"index.php"}, "PHP"},
      {{"Main.java"}, "JAVA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detectPrimaryLanguage(c.paths), c.want) << ::testing::PrintToString(c.paths);
  }
}

TEST(RepoStats, GatheredFromARealRepository) {
  TestRepo repo;
  const Author alice{"Alice", "alice@example.com"};
  const Author aliceWork{"Alice", "alice@work.example"};
  const Author bob{"Bob", "bob@example.com"};
  repo.CommitFiles({{"src/Main.PY", "print(1)\n"}, {"notes.", "x\n"}}, "first", alice, 10.2);
  repo.CommitFiles({{"util.py", "x = 1\n"}, {"app.js", "1\n"}}, "second", aliceWork, 5);
  repo.CommitFiles({{"view.jsx", "1\n"}}, "third", bob, 1);
  // Bob's commit here must not change the result: five files and three commits are counted from
  // HEAD, so main has to be checked out again before gathering.
  repo.Git({"checkout", "-q", "-b", "side"});
  repo.CommitFiles({{"side.go", "package x\n"}}, "side work", bob, 0.5);
  repo.Git({"checkout", "-q", "main"});

  auto stats = gatherRepoStats(HistoryOf(repo));
  ASSERT_TRUE(stats.has_value()) << stats.error().Message();
  EXPECT_EQ(stats->Files, 5);
  EXPECT_EQ(stats->Commits, 3);  // HEAD only
  EXPECT_EQ(stats->Authors, 3);  // over all refs, one per name and address
  EXPECT_EQ(stats->AgeDays, 10);
  EXPECT_EQ(stats->PrimaryLanguage, "Python");
}

TEST(RepoStats, AgeInWholeDays) {
  struct Case {
    double daysAgo;
    int64_t want;
  };
  // 47 h 59 min is 1.999 days and still counts as 1, with a minute to spare for the test itself. A
  // commit dated in the future gives 0, not a negative age.
  for (const Case& c : {Case{1.5, 1}, Case{(47 * 60 + 59) / 1440.0, 1}, Case{-2, 0}, Case{0, 0}}) {
    TestRepo repo;
    repo.CommitFiles({{"a.go", "x\n"}}, "only", {}, c.daysAgo);
    auto facts = HistoryOf(repo).Repository();
    ASSERT_TRUE(facts.has_value()) << facts.error().Message();
    EXPECT_EQ(repoAgeDays(facts->FirstCommitTime), c.want) << c.daysAgo;
  }
}

TEST(RepoStats, EmptyRepository) {
  TestRepo repo;
  auto commits = HistoryOf(repo).Repository();
  ASSERT_FALSE(commits.has_value());
  // The query that failed, and what git said, as every other failed query reads.
  EXPECT_THAT(commits.error().Message(),
              ::testing::StartsWith("git [rev-list --count HEAD] failed: exit status 128: "));
  EXPECT_THAT(commits.error().Message(), ::testing::HasSubstr("fatal: "));

  auto stats = gatherRepoStats(HistoryOf(repo));
  ASSERT_FALSE(stats.has_value());
  EXPECT_EQ(stats.error().Message(), commits.error().Message());
}

TEST(RepoStats, CancellingKillsAndReapsTheRunningGit) {
  TestRepo repo;
  repo.CommitFiles({{"a.go", "x\n"}}, "only");
  testing::TempDir scratch;
  const std::string pidFile = scratch.Path() + "/PID";
  // exec keeps the shell's PID, so the PID recorded is that of the sleeping process. Writing to
  // .tmp and renaming means pidFile never appears half written.
  testing::StubGit stub("for a in \"$@\"; do [ \"$a\" = rev-list ] && { echo $$ > '" + pidFile + ".tmp'; mv '" +
                        pidFile + ".tmp' '" + pidFile + "'; exec sleep 60; }; done");
  const Context ctx = Context::WithCancel();
  testing::CancelWhenCreated cancel(ctx, pidFile);
  EXPECT_FALSE(HistoryOf(repo, ctx).Repository().has_value());
  const pid_t pid = std::stoi(testing::ReadFile(pidFile));
  // Signal 0 only tests whether the process exists. A killed child that nobody waited for would
  // still be found as a zombie, so ESRCH shows it was reaped too.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace kestrova::cli
