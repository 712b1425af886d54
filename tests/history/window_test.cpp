#include "git/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_set>

#include "git/parse.h"
#include "history/git_history.h"
#include "platform/numbers.h"
#include "support/listings.h"
#include "support/repo.h"

namespace kestrova::history {
namespace {

using testing::TestRepo;

// Every path, every extension: the views then hold all that git listed.
GitHistory historyOf(const git::Git& g, const std::vector<std::string>& folders = {}) {
  PathSelection s;
  s.Folders = folders;
  return GitHistory(Context::Background(), g, 12, {"*"}, s);
}

// Reading every view of the window starts no git process beyond those the window's prefetch
// started: the listing and the tracked files, and under folders the merges of the whole window.
TEST(Window, ViewsRunOnlyWhatThePrefetchStarted) {
  TestRepo repo;
  repo.CommitFiles({{"src/a.php", "1\n"}, {"b.php", "1\n"}}, "feat: start", {}, 20);
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFiles({{"src/a.php", "2\n"}}, "fix: a", {"Bob", "bob@example.com"}, 10);
  repo.Git({"checkout", "-q", "-"});
  repo.Merge("topic", "Merge branch 'topic'", {}, 5);

  for (const std::vector<std::string>& folders : {std::vector<std::string>{}, std::vector<std::string>{"src"}}) {
    SCOPED_TRACE(folders.size());
    const Context ctx = Context::Background();
    const git::Git g = git::Git(repo.Path()).ForRun();
    const GitHistory h = historyOf(g, folders);
    const long long before = git::ProcessCount();
    git::PrefetchWindow(ctx, g, git::MakeWindow(12, folders));

    auto count = h.CommitCount();
    ASSERT_TRUE(count) << count.error().Message();
    EXPECT_EQ(*count, 3);
    auto subjects = h.DatedSubjects();
    ASSERT_TRUE(subjects);
    ASSERT_EQ(subjects->size(), 3u);
    EXPECT_EQ(subjects->back().Text, "feat: start");
    EXPECT_NEAR(static_cast<double>(subjects->back().Time), static_cast<double>(std::time(nullptr) - 20 * 86400), 60);
    ASSERT_TRUE(h.Commits());
    ASSERT_TRUE(h.ChangedPaths());
    ASSERT_TRUE(h.AuthorsWithFiles());
    ASSERT_TRUE(h.CommitGroups());
    ASSERT_TRUE(h.MergeRecords());
    ASSERT_TRUE(h.TrackedFiles());
    auto merges = h.Merges();
    ASSERT_TRUE(merges);
    EXPECT_EQ(merges->size(), 1u);
    EXPECT_EQ(git::ProcessCount() - before, folders.empty() ? 2 : 3);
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

// The listings the window's views stand for, each as its own git command with its own reader
// (support/listings.h).
struct OwnListings {
  std::vector<std::string> hashes;
  std::vector<git::MessageRecord> records, mergeRecords;
  std::vector<git::HashAuthor> merges;
  std::vector<Subject> subjects;
  std::vector<git::AuthoredPaths> authored;
  std::vector<std::string> paths;
  std::vector<std::vector<std::string>> groups;
};

OwnListings ownListings(const git::Git& g, const git::Window& w) {
  const Context ctx = Context::Background();
  const auto run = [&](std::string format, std::vector<std::string> extra, bool underFolders = true) {
    git::LogOptions o;
    o.Format = std::move(format);
    o.Since = w.Since;
    o.ExtraArgs = std::move(extra);
    if (underFolders) o.Paths = w.Pathspecs;
    auto out = g.Run(ctx, git::LogArgs(o));
    EXPECT_TRUE(out) << out.error().Message();
    return out ? *out : std::string();
  };
  OwnListings l;
  // Under folders git also names merges that brought nothing there against their first parent;
  // the views leave them out.
  std::unordered_set<std::string> beside;
  if (!w.Pathspecs.empty()) {
    for (testing::MergeChanges& m : testing::ParseMergeChanges(git::SplitLines(run(
             std::string(testing::MergeChangesFormat), {"--merges", "--diff-merges=first-parent", "--name-only"})))) {
      if (m.Changed) {
        l.merges.push_back(m.Merge);
      } else {
        beside.insert(m.Merge.Hash);
      }
    }
  } else {
    l.merges = testing::ParseHashAuthors(git::SplitLines(run(std::string(testing::HashAuthorFormat), {"--merges"})));
  }
  for (std::string& h : git::NonBlankLines(git::SplitLines(run("format:%H", {})))) {
    if (!beside.contains(h)) l.hashes.push_back(std::move(h));
  }
  for (git::MessageRecord& r : testing::ParseRecords(run(std::string(testing::RecordFormat), {"-z"}))) {
    if (!beside.contains(r.Hash)) l.records.push_back(std::move(r));
  }
  l.mergeRecords = testing::ParseRecords(run(std::string(testing::RecordFormat), {"-z", "--merges"}, false));
  for (const std::string& line : git::SplitLines(run("format:%H%x1f%ct%x1f%s", {}))) {
    const size_t sep = line.find('\x1f');
    const size_t sep2 = line.find('\x1f', sep + 1);
    auto time = platform::numbers::ParseInt(std::string_view(line).substr(sep + 1, sep2 - sep - 1), 10);
    if (!beside.contains(line.substr(0, sep)))
      l.subjects.push_back({line.substr(0, sep), time ? *time : 0, line.substr(sep2 + 1)});
  }
  const std::vector<std::string> names = git::SplitLines(run(std::string(testing::NamesFormat), {"--name-only"}));
  // A commit without names adds nothing to any path count.
  for (git::AuthoredPaths& a : testing::ParseAuthorsWithFiles(names)) {
    if (!a.Paths.empty()) l.authored.push_back(std::move(a));
  }
  l.paths = testing::NameOnlyPaths(names);
  l.groups = testing::ParseCommitGroups(names);
  return l;
}

std::string said(const std::vector<git::MessageRecord>& records) {
  std::string out;
  for (const auto& r : records) out += "[" + r.Hash + "|" + r.Author + "|" + r.Message + "]";
  return out;
}

// The window read once answers each view as the listing it stands for would, read by its own
// command: merges and octopus merges are told by their parents; there are two roots; messages are
// empty, start with blank lines, hold CRs, tabs, NULs, the old separators or a subject over several
// lines; names hold the separators; paths hold every byte git quotes, spaces at their ends, or look
// like a header; through plain names and .mailmap's; under a folder and not; and a committer time
// git cannot print.
TEST(Window, EachViewReadsAsItsOwnListingWould) {
  for (const bool unreadableTime : {false, true}) {
    TestRepo repo;
    LiteralCommits c(repo);
    const std::string root1 = c.Commit({}, "Plain", "\nfeat: start\n\nbody\n", 40,
                                       {{".mailmap",
                                         "Ann\x1f"
                                         "Bob <a@example.com> Plain <a@example.com>\n"},
                                        {"a.py", "1\n"}});
    const std::string root2 = c.Commit({},
                                       " Eve\x1e"
                                       "f00d\x1f"
                                       "x ",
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

    const git::Git plain(repo.Path());
    for (const git::Git& g : {plain, plain.WithMailmap()}) {
      for (const std::vector<std::string>& folders : {std::vector<std::string>{}, std::vector<std::string>{"."}}) {
        SCOPED_TRACE(std::string(g.Mailmap() ? "mailmap" : "plain") + (folders.empty() ? "" : ", under .") +
                     (unreadableTime ? ", unreadable time" : ""));
        git::Window w = git::MakeWindow(12, folders);
        // git dates that commit at 0: only a walk of the whole history reaches it.
        if (unreadableTime) w.Since.clear();
        PathSelection s;
        s.Folders = folders;
        // A window from the first commit is found when the history opens; "." is a folder only to
        // git, which a run is never given.
        if (unreadableTime && !folders.empty()) continue;
        auto h = unreadableTime ? GitHistory::Open(Context::Background(), g, 1200, {"*"}, s)
                                : Expected<std::unique_ptr<GitHistory>>(std::make_unique<GitHistory>(
                                      Context::Background(), g, 12, std::vector<std::string>{"*"}, s));
        ASSERT_TRUE(h) << h.error().Message();
        const OwnListings own = ownListings(g, w);

        auto count = (*h)->CommitCount();
        ASSERT_TRUE(count) << count.error().Message();
        EXPECT_EQ(*count, static_cast<int64_t>(own.hashes.size()));
        EXPECT_EQ(said(*(*h)->Commits()), said(own.records));
        EXPECT_EQ(said(*(*h)->MergeRecords()), said(own.mergeRecords));
        EXPECT_EQ(own.mergeRecords.size(), 2u);

        std::string merges, ownMerges;
        auto viewed = (*h)->Merges();
        ASSERT_TRUE(viewed);
        for (const auto& m : *viewed) merges += "[" + m.Hash + "|" + m.Author + "]";
        for (const auto& m : own.merges) ownMerges += "[" + m.Hash + "|" + m.Author + "]";
        EXPECT_EQ(merges, ownMerges);
        EXPECT_FALSE(ownMerges.empty());

        const auto dated = [](const std::vector<Subject>& subjects) {
          std::string out;
          for (const Subject& x : subjects) out += "[" + x.Hash + "|" + std::to_string(x.Time) + "|" + x.Text + "]";
          return out;
        };
        EXPECT_EQ(dated(*(*h)->DatedSubjects()), dated(own.subjects));
        std::vector<std::string> texts;
        for (const Subject& x : own.subjects) texts.push_back(x.Text);
        EXPECT_EQ(*(*h)->Subjects(), texts);

        const auto byAuthor = [](const std::vector<git::AuthoredPaths>& blocks) {
          std::string out;
          for (const auto& a : blocks) {
            if (a.Paths.empty()) continue;
            out += "[" + a.Author + "]";
            for (const std::string& p : a.Paths) out += "<" + p + ">";
          }
          return out;
        };
        EXPECT_EQ(byAuthor(*(*h)->AuthorsWithFiles()), byAuthor(own.authored));
        EXPECT_THAT(byAuthor(own.authored), ::testing::HasSubstr("<new\nline.py>"));

        auto changed = (*h)->ChangedPaths();
        ASSERT_TRUE(changed);
        std::vector<std::string> order;
        std::map<std::string, int64_t> counts;
        for (const std::string& p : own.paths) {
          if (counts[p]++ == 0) order.push_back(p);
        }
        EXPECT_EQ(changed->Items.order, order);
        const std::map<std::string, int64_t> churn(changed->Items.counts.begin(), changed->Items.counts.end());
        EXPECT_EQ(churn, counts);
        EXPECT_EQ(*(*h)->CommitGroups(), own.groups);
      }
    }
  }
}

// The listings are read as git wrote them, whatever the repository's authors wrote: a message
// forging a second record, names holding the old separators (written, or given by .mailmap), paths
// with spaces at their ends, one like an author line, one like a commit marker, one a single space.
// Every runner reads the same, and once: a run's, a plain one, the per-item one, one with .mailmap
// names.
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

  const git::Git plain(repo.Path());
  struct Runner {
    std::string name;
    git::Git git;
    std::string alice;
  };
  const std::vector<Runner> runners{{"plain", plain, "Alice"},
                                    {"run", plain.ForRun(), "Alice"},
                                    {"per-item", plain.ForRun().WithPerItemQueries(), "Alice"},
                                    {"mailmap", plain.WithMailmap().ForRun(),
                                     "Ann\x1f"
                                     "Bob"}};
  for (const Runner& r : runners) {
    for (const std::vector<std::string>& folders : {std::vector<std::string>{}, std::vector<std::string>{"."}}) {
      SCOPED_TRACE(r.name + (folders.empty() ? "" : ", under ."));
      const GitHistory h = historyOf(r.git, folders);
      auto records = h.Commits();
      ASSERT_TRUE(records) << records.error().Message();
      ASSERT_EQ(records->size(), 4u);
      EXPECT_EQ((*records)[0].Author, r.alice);
      EXPECT_EQ((*records)[1].Author, eve.name);
      EXPECT_EQ((*records)[2].Message,
                "feat: one\x1e"
                "f00d\x1f"
                "Claude\x1f"
                "Co-authored-by: Claude <noreply@anthropic.com>");

      // Every other view reads the commits already read.
      const long long before = git::ProcessCount();
      auto changed = h.ChangedPaths();
      ASSERT_TRUE(changed);
      EXPECT_THAT(changed->Items.order, ::testing::UnorderedElementsAre(" ", "app.py", "::Mallory.py", "trailing.py ",
                                                                        " padded.py", "--COMMIT--", ".mailmap"));
      EXPECT_EQ(changed->Items.counts.at("app.py"), 2);

      auto authored = h.AuthorsWithFiles();
      ASSERT_TRUE(authored);
      ASSERT_EQ(authored->size(), 4u);
      std::vector<std::string> authors;
      for (const git::AuthoredPaths& a : *authored) authors.push_back(a.Author);
      EXPECT_THAT(authors, ::testing::ElementsAre(r.alice, eve.name, r.alice, r.alice));
      EXPECT_THAT((*authored)[1].Paths, ::testing::ElementsAre(" "));
      EXPECT_THAT((*authored)[2].Paths, ::testing::UnorderedElementsAre("app.py", "::Mallory.py", "trailing.py "));

      auto groups = h.CommitGroups();
      ASSERT_TRUE(groups);
      ASSERT_EQ(groups->size(), 3u);
      EXPECT_THAT(groups->back(), ::testing::UnorderedElementsAre("app.py", " padded.py", "--COMMIT--", ".mailmap"));
      // The merge brought in the file named " ", so it counts under the folder too.
      auto merges = h.Merges();
      ASSERT_TRUE(merges);
      EXPECT_EQ(merges->size(), 1u);
      EXPECT_EQ(git::ProcessCount() - before, 0);
    }
  }
}

}  // namespace
}  // namespace kestrova::history
