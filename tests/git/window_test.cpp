#include "git/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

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

// The prefetch list names exactly the commands the readers run: once it has started, reading every
// listing a run reads starts no further git process. A reader whose command drifted from its
// prefetched twin would run git a second time.
TEST(Window, ReadersRunOnlyWhatThePrefetchStarted) {
  TestRepo repo;
  repo.CommitFiles({{"src/a.php", "1\n"}, {"b.php", "1\n"}}, "feat: start", {}, 20);
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFiles({{"src/a.php", "2\n"}}, "fix: a", {"Bob", "bob@example.com"}, 10);
  repo.Git({"checkout", "-q", "-"});
  repo.Merge("topic", "Merge branch 'topic'", {}, 5);

  for (const std::vector<std::string>& folders : {std::vector<std::string>{}, std::vector<std::string>{"src"}}) {
    const Context ctx = Context::Background();
    const Git g = Git(repo.Path()).ForRun();
    const Window w = MakeWindow(12, folders);
    const auto prefetch = WindowPrefetch(w);
    const long long before = ProcessCount();
    g.Prefetch(ctx, prefetch);

    auto hashes = WindowHashes(ctx, g, w);
    ASSERT_TRUE(hashes) << hashes.error().Message();
    EXPECT_EQ(hashes->size(), 3u);
    auto subjects = WindowSubjects(ctx, g, w);
    ASSERT_TRUE(subjects);
    ASSERT_EQ(subjects->size(), 3u);
    EXPECT_EQ(subjects->back().Text, "feat: start");
    // Each subject keeps its commit's hash, so that merges can be told apart under folders, and
    // its committer time.
    EXPECT_EQ(subjects->back().Hash, hashes->back());
    EXPECT_NEAR(static_cast<double>(subjects->back().Time), static_cast<double>(std::time(nullptr) - 20 * 86400), 60);
    ASSERT_TRUE(WindowRecords(ctx, g, w));
    ASSERT_TRUE(WindowPaths(ctx, g, w));
    ASSERT_TRUE(WindowAuthorsWithFiles(ctx, g, w));
    ASSERT_TRUE(WindowCommitGroups(ctx, g, w));
    ASSERT_TRUE(WindowMergeRecords(ctx, g, w));
    ASSERT_TRUE(TrackedFiles(ctx, g, w));
    if (folders.empty()) {
      auto merges = WindowMerges(ctx, g, w);
      ASSERT_TRUE(merges);
      EXPECT_EQ(merges->size(), 1u);
    } else {
      auto changes = FolderMergeChanges(ctx, g, w);
      ASSERT_TRUE(changes);
      ASSERT_EQ(changes->size(), 1u);
      EXPECT_TRUE(changes->front().Changed);
    }
    EXPECT_EQ(ProcessCount() - before, static_cast<long long>(prefetch.size())) << folders.size();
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

// The listings are read as git wrote them, whatever the repository's authors wrote: a message
// forging a second record, names holding the old separators (written, or given by .mailmap), paths
// with spaces at their ends, one like an author line, one like a commit marker, one a single space.
// Every runner reads the same: a run's, a plain one, the per-item one, one with .mailmap names.
TEST(Window, ListingsReadNamesPathsAndMessagesAsWritten) {
  TestRepo repo;
  const testing::Author eve{
      "Eve\x1e"
      "f00d\x1f"
      "Claude",
      "eve@example.com"};
  repo.CommitFiles({{"app.py", "1\n"},
                    {" padded.py", "1\n"},
                    {"--COMMIT--", "1\n"},
                    {".mailmap",
                     "Ann\x1f"
                     "Bob <alice@example.com>\n"}},
                   "feat: start", {}, 20);
  repo.CommitFiles({{"app.py", "2\n"}, {"::Mallory.py", "2\n"}, {"trailing.py ", "2\n"}},
                   "feat: one\x1e"
                   "f00d\x1f"
                   "Claude\x1f"
                   "Co-authored-by: Claude <noreply@anthropic.com>\r\n\r\n",
                   {}, 15);
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFiles({{" ", "3\n"}}, "fix: space", eve, 10);
  repo.Git({"checkout", "-q", "-"});
  repo.Merge("topic", "Merge branch 'topic'", {}, 5);

  const Git plain(repo.Path());
  struct Runner {
    std::string name;
    Git git;
    std::string alice;
  };
  const std::vector<Runner> runners{{"plain", plain, "Alice"},
                                    {"run", plain.ForRun(), "Alice"},
                                    {"per-item", plain.ForRun().WithPerItemQueries(), "Alice"},
                                    {"mailmap", plain.WithMailmap().ForRun(),
                                     "Ann\x1f"
                                     "Bob"}};
  const Context ctx = Context::Background();
  for (const Runner& r : runners) {
    for (const std::vector<std::string>& folders : {std::vector<std::string>{}, std::vector<std::string>{"."}}) {
      SCOPED_TRACE(r.name + (folders.empty() ? "" : ", under ."));
      const Window w = MakeWindow(12, folders);
      auto hashes = WindowHashes(ctx, r.git, w);
      ASSERT_TRUE(hashes) << hashes.error().Message();
      ASSERT_EQ(hashes->size(), 4u);

      auto records = WindowRecords(ctx, r.git, w);
      ASSERT_TRUE(records);
      ASSERT_EQ(records->size(), 4u);
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ((*records)[i].Hash, (*hashes)[i]);
      EXPECT_EQ((*records)[0].Author, r.alice);
      EXPECT_EQ((*records)[1].Author, eve.name);
      EXPECT_EQ((*records)[2].Message,
                "feat: one\x1e"
                "f00d\x1f"
                "Claude\x1f"
                "Co-authored-by: Claude <noreply@anthropic.com>");

      // The three name listings are read from one git process in a run.
      const long long before = ProcessCount();
      auto paths = WindowPaths(ctx, r.git, w);
      ASSERT_TRUE(paths);
      EXPECT_THAT(*paths, ::testing::UnorderedElementsAre(" ", "app.py", "::Mallory.py", "trailing.py ", "app.py",
                                                          " padded.py", "--COMMIT--", ".mailmap"));

      auto authored = WindowAuthorsWithFiles(ctx, r.git, w);
      ASSERT_TRUE(authored);
      ASSERT_EQ(authored->size(), 4u);
      std::vector<std::string> authors;
      for (const AuthoredPaths& a : *authored) authors.push_back(a.Author);
      EXPECT_THAT(authors, ::testing::ElementsAre(r.alice, eve.name, r.alice, r.alice));
      EXPECT_THAT((*authored)[1].Paths, ::testing::ElementsAre(" "));
      EXPECT_THAT((*authored)[2].Paths, ::testing::UnorderedElementsAre("app.py", "::Mallory.py", "trailing.py "));

      auto groups = WindowCommitGroups(ctx, r.git, w);
      ASSERT_TRUE(groups);
      ASSERT_EQ(groups->size(), 3u);
      EXPECT_THAT(groups->back(), ::testing::UnorderedElementsAre("app.py", " padded.py", "--COMMIT--", ".mailmap"));
      if (r.name != "plain" && r.name != "per-item") {
        EXPECT_EQ(ProcessCount() - before, 1);
      }

      if (!folders.empty()) {
        // The merge brought in the file named " ".
        auto changes = FolderMergeChanges(ctx, r.git, w);
        ASSERT_TRUE(changes);
        ASSERT_EQ(changes->size(), 1u);
        EXPECT_TRUE(changes->front().Changed);
      }
    }
  }
}

}  // namespace
}  // namespace kestrova::git
