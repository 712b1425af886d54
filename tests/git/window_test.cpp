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

// The prefetch names exactly the commands the readers run: once it has started, reading every
// listing a run reads starts no further git process. A reader whose command drifted from its
// prefetched twin would run git a second time. Without folders git walks the window once, with the
// tracked files listed beside.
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
    const long long before = ProcessCount();
    PrefetchWindow(ctx, g, w);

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
    EXPECT_EQ(ProcessCount() - before, folders.empty() ? 2 : 7) << folders.size();
  }
}

// Commit objects written as they stand, so that their messages and names can be anything git
// stores; each dated `daysAgo` days back, with the work tree's files (after writing `files`) as
// its tree.
class LiteralCommits {
 public:
  explicit LiteralCommits(TestRepo& repo) : repo_(repo) {}
  std::string Commit(const std::vector<std::string>& parents, const std::string& author, const std::string& rest,
                     int daysAgo, const std::map<std::string, std::string>& files = {},
                     const std::string& committer = "") {
    for (const auto& [path, content] : files) repo_.Write(path, content);
    repo_.Git({"add", "-A", "."});
    const std::string tree = chomp(repo_.Git({"write-tree"}));
    const std::string when = std::to_string(std::time(nullptr) - daysAgo * 86400) + " +0100";
    std::string body = "tree " + tree + "\n";
    for (const std::string& p : parents) body += "parent " + p + "\n";
    body += "author " + author + " <a@example.com> " + when + "\n";
    body += committer.empty() ? "committer C <c@example.com> " + when + "\n" : committer;
    body += rest;
    const std::string file = repo_.Path() + "/../" + std::to_string(++written_) + ".commit";
    testing::WriteFile(file, body);
    const std::string hash = chomp(repo_.Git({"hash-object", "-t", "commit", "--literally", "-w", file}));
    std::filesystem::remove(file);
    repo_.Git({"update-ref", "refs/heads/main", hash});
    return hash;
  }

 private:
  static std::string chomp(const std::string& s) { return s.substr(0, s.find('\n')); }
  TestRepo& repo_;
  int written_ = 0;
};

// The three readings of a name listing, side by side.
std::string readNames(const std::string& listing) {
  const std::vector<std::string> lines = SplitLines(listing);
  std::string out;
  for (const AuthoredPaths& a : ParseAuthorsWithFiles(lines)) {
    out += "[" + a.Author + "]";
    for (const std::string& p : a.Paths) out += "<" + p + ">";
  }
  out += "|";
  for (const std::string& p : NameOnlyPaths(lines)) out += "<" + p + ">";
  out += "|";
  for (const auto& group : ParseCommitGroups(lines)) out += std::to_string(group.size()) + ",";
  return out;
}

// The one walk a run makes for the window's listings answers each of them as its own command
// would: the listings of commits and messages byte for byte, the name listing as its readers read
// git's. Merges and octopus merges are told by their parents; there are two roots; messages are
// empty, start with blank lines, hold CRs, tabs, NULs, the old separators or a subject over several
// lines; names hold the separators; paths hold every byte git quotes, spaces at their ends, or
// look like a header; through plain names and .mailmap's. Output that cannot be read as the walk's
// records (a committer time git cannot print) leaves each listing to its own command, with the
// same outcome.
TEST(Window, OneWalkAnswersEachListingAsItsOwnCommandWould) {
  for (const bool unreadableTime : {false, true}) {
    TestRepo repo;
    LiteralCommits c(repo);
    const std::string root1 = c.Commit({}, "Plain", "\nfeat: start\n\nbody\n", 40,
                                       {{".mailmap",
                                         "Ann\x1f"
                                         "Bob <a@example.com> Plain <a@example.com>\n"},
                                        {"a.py", "1\n"}});
    const std::string root2 = c.Commit({},
                                       "Eve\x1e"
                                       "f00d\x1f"
                                       "x",
                                       "\n\n \t\n  subject one \r\n two\t\n\nbody\x1f::x\n", 35,
                                       {{"tab\there.py", "1\n"}, {"quote\"d.py", "1\n"}, {" lead.py", "1\n"}});
    const std::string side = c.Commit({root2}, "Ann::Bob", "\n", 30,
                                      {{"back\\slash.py", "1\n"}, {"caf\xc3\xa9/x.py", "1\n"}, {"trail.py ", "1\n"}});
    const std::string cut = c.Commit({root1}, "Nul", std::string("\nbefore\0after\nmore\n", 19), 25,
                                     {{"new\nline.py", "1\n"}, {"\x01start.py", "1\n"}, {"cr\r.py", "1\n"}});
    const std::string merge =
        c.Commit({cut, side}, "Plain", "\nMerge branch 'side'\r\n\r\nCo-authored-by: X <x@y>\n", 20);
    const std::string other = c.Commit({merge}, "Plain", "\nfix: other\n", 15, {{"a.py", "2\n"}, {"\"q\".py", "2\n"}});
    const std::string octopus = c.Commit({merge, other, side}, "Octo Pus", "\nMerge octopus\n", 10, {},
                                         unreadableTime ? "committer C <c@example.com>\n" : "");
    const std::string late = c.Commit({}, "Late Root", "\nchore: root\n", 5, {{"late.py", "1\n"}});
    c.Commit({octopus, late}, "Plain", "\nMerge the late root\n", 3);
    c.Commit({octopus}, "Plain", "\nchore: nothing changed\n", 2);

    const Git plain(repo.Path());
    for (const Git& g : {plain, plain.WithMailmap()}) {
      SCOPED_TRACE(std::string(g.Mailmap() ? "mailmap" : "plain") + (unreadableTime ? ", unreadable time" : ""));
      const Context ctx = Context::Background();
      Window w = MakeWindow(12, {});
      // git dates that commit at 0: only a walk of the whole history reaches it.
      if (unreadableTime) w.Since.clear();
      const SharedQuery q = WindowCommitsQuery(w);
      auto all = g.Run(ctx, q.Args);
      ASSERT_TRUE(all) << all.error().Message();
      const auto split = SplitWindowCommits(*all);
      EXPECT_EQ(split.has_value(), !unreadableTime);

      const Git run = g.ForRun();
      PrefetchWindow(ctx, run, w);
      ASSERT_EQ(q.Parts.size(), 6u);
      for (size_t i = 0; i < q.Parts.size(); ++i) {
        auto own = g.Run(ctx, q.Parts[i]);
        ASSERT_TRUE(own) << own.error().Message();
        EXPECT_FALSE(own->empty());
        auto shared = run.Run(ctx, q.Parts[i]);
        ASSERT_TRUE(shared) << shared.error().Message();
        if (i + 1 < q.Parts.size()) {
          if (split) {
            EXPECT_EQ((*split)[i], *own) << i;
          }
          EXPECT_EQ(*shared, *own) << i;
        } else {
          EXPECT_EQ(readNames(*shared), readNames(*own));
          EXPECT_THAT(readNames(*own), ::testing::HasSubstr("<new\nline.py>"));
        }
      }
    }
  }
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
    const OpenedWindow opened = OpenWindow(ctx, g, c.months, {}, c.known);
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
