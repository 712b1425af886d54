#include "git/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>

#include "support/repo.h"

namespace kestrova::git {
namespace {

using testing::TestRepo;

TEST(Window, FoldersBecomeLiteralPathspecs) {
  const Window w = MakeWindow(0, {"src", "a*"});
  EXPECT_EQ(w.Since, "12.months ago");
  EXPECT_THAT(w.Pathspecs, ::testing::ElementsAre(":(literal)src", ":(literal)a*"));
  EXPECT_TRUE(MakeWindow(3, {}).Pathspecs.empty());
}

// The rev-parse every run asks first answers the three queries it stands for byte for byte: in a
// repository, and in a linked work tree, whose git directory and info/attributes lie apart.
TEST(Window, OneRevParseAnswersTheFirstQueries) {
  TestRepo repo;
  repo.CommitFiles({{"a.py", "1\n"}}, "feat: start", {}, 20);
  testing::TempDir elsewhere;
  const std::string linked = elsewhere.Path() + "/linked";
  repo.Git({"worktree", "add", "-q", linked});
  for (const std::string& top : {repo.Path(), linked}) {
    SCOPED_TRACE(top);
    const Context ctx = Context::Background();
    const Git g(top);
    const SharedQuery q = RunStartQuery(MakeWindow(12, {}));
    auto all = g.Run(ctx, q.Args);
    ASSERT_TRUE(all) << all.error().Message();
    const auto split = SplitRunStart(*all);
    ASSERT_TRUE(split);
    ASSERT_EQ(split->size(), q.Parts.size());
    for (size_t i = 0; i < q.Parts.size(); ++i) {
      auto own = g.Run(ctx, q.Parts[i]);
      ASSERT_TRUE(own) << own.error().Message();
      // The window's start moves with the clock: only its form is compared.
      if (q.Parts[i] == WindowStartArgs(MakeWindow(12, {}))) {
        EXPECT_THAT(*own, ::testing::MatchesRegex("--max-age=[0-9]+\n"));
        EXPECT_THAT((*split)[i], ::testing::MatchesRegex("--max-age=[0-9]+\n"));
      } else {
        EXPECT_EQ((*split)[i], *own) << i;
      }
    }
  }
  EXPECT_FALSE(SplitRunStart("a\nb\nc\nd\n--max-age=1\nhead\nextra\n"));
  EXPECT_FALSE(SplitRunStart("a\nb\nc\nd\n5\nhead\n"));
}

// Where the window starts: git is asked whether a commit is as old as the start, and names one;
// a commit known from an earlier run answers without the walk when it is at or before the start
// as git reads it now, and is believed (it is kept by head, and a head's history never changes).
TEST(Window, AKnownOldCommitAnswersWithoutTheWalk) {
  TestRepo repo;
  repo.CommitFiles({{"a.py", "1\n"}}, "feat: start", {}, 400);
  repo.CommitFiles({{"a.py", "2\n"}}, "fix: recent", {}, 10);
  const int64_t old = std::time(nullptr) - 400 * 86400;
  const Context ctx = Context::Background();
  const Git g(repo.Path());
  struct Case {
    int64_t months;
    std::optional<int64_t> known;
    bool fromFirst;       // the window is the whole history
    long long processes;  // git processes the answer took
    bool named;           // git named an older commit
  };
  const std::vector<Case> cases = {
      {12, std::nullopt, false, 1, true},  // the walk finds the first commit
      {3, old, false, 1, false},           // known, and before the start: only the start is asked
      {24, old, true, 3, false},           // known, but after the start: the walk, then the roots
      {12, 1000, false, 1, false},         // whatever was kept is believed
      {24, std::nullopt, true, 2, false},  // nothing older: the window is the whole history
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.months) + " months, known " + (c.known ? std::to_string(*c.known) : "none"));
    const long long before = ProcessCount();
    auto got = OpenWindow(ctx, g, c.months, {}, c.known);
    ASSERT_TRUE(got) << got.error().Message();
    const OpenedWindow& opened = *got;
    EXPECT_EQ(ProcessCount() - before, c.processes);
    EXPECT_EQ(opened.window.FromFirstCommit.has_value(), c.fromFirst);
    EXPECT_EQ(opened.window.Since.empty(), c.fromFirst);
    EXPECT_EQ(opened.olderCommit.has_value(), c.named);
    if (c.named) {
      EXPECT_NEAR(static_cast<double>(*opened.olderCommit), static_cast<double>(old), 120);
    }
  }
}

TEST(Window, WhatAMergeBroughtIn) {
  TestRepo repo;
  repo.CommitFiles({{"a.php", "1\n"}}, "base", {}, 20);
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFiles({{"a.php", "2\n"}}, "work", {"Bob", "bob@example.com"}, 10);
  repo.CommitFiles({{"a.php", "3\n"}}, "more", {"Bob", "bob@example.com"}, 9);
  repo.Git({"checkout", "-q", "-"});
  const std::string merge = repo.Merge("topic", "Merge branch 'topic'", {}, 5);

  const Context ctx = Context::Background();
  const Git g(repo.Path());
  auto authors = MergedAuthors(ctx, g, merge);
  ASSERT_TRUE(authors) << authors.error().Message();
  EXPECT_THAT(authors->authors, ::testing::ElementsAre("Alice", "Bob"));
  EXPECT_EQ(authors->commits, 3);
  auto commits = MergedCommits(ctx, g, merge);
  ASSERT_TRUE(commits);
  ASSERT_EQ(commits->size(), 3u);
  EXPECT_EQ(commits->front(), merge);
  EXPECT_FALSE(MergedCommits(ctx, g, "0123456789012345678901234567890123456789"));

  auto count = CommitCount(ctx, g);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 4);
  auto first = FirstCommitTime(ctx, g);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->has_value());
}

}  // namespace
}  // namespace kestrova::git
