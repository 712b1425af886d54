#include "git/commits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "git/changes.h"
#include "git/session.h"
#include "git/trees.h"
#include "platform/process.h"
#include "support/repo.h"

namespace kestrova::git {
namespace {

using testing::TempDir;

// A separator at the end adds no empty piece, and an empty string gives an empty vector. A caller
// that needs a trailing empty field has to append one more separator.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string part; std::getline(in, part, sep);) v.push_back(part);
  return v;
}

// A repository of commit objects written as they are, so that their committer and author lines can
// be anything git stores.
class LiteralRepo {
 public:
  explicit LiteralRepo(const std::string& format) {
    auto r = testing::Run({"git", "init", "-q", "--object-format=" + format, "-b", "main", dir_.Path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    testing::WriteFile(dir_.Path() + "/a.txt", "a\n");
    git({"add", "a.txt"});
    tree_ = Trim(git({"write-tree"}));
  }
  const std::string& Path() const { return dir_.Path(); }

  // `when` goes into the committer line as it stands, while the author time is fixed, so a listing
  // that read the author's date would differ from git's committer date.
  std::string Commit(const std::vector<std::string>& parents, const std::string& author, const std::string& when) {
    std::string body = "tree " + tree_ + "\n";
    for (const std::string& p : parents) body += "parent " + p + "\n";
    body += "author " + author + " <a@example.com> 1600000000 +0200\n";
    body += "committer C <c@example.com> " + when + "\n\nmessage\n";
    const std::string file = dir_.Path() + "/.git/commit-body";
    testing::WriteFile(file, body);
    // --literally makes git store the object even when its committer line is malformed, as with
    // "notanumber +0000".
    std::string hash = Trim(git({"hash-object", "-t", "commit", "--literally", "-w", file}));
    git({"update-ref", "refs/heads/main", hash});
    return hash;
  }

  std::string git(std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", dir_.Path()});
    auto r = testing::Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

 private:
  static std::string Trim(const std::string& s) { return s.substr(0, s.find('\n')); }

  TempDir dir_;
  std::string tree_;
};

// Every commit of the listing against what git prints for it, in both object formats: committer
// dates in every kind of zone, at the epoch, past the year 9999 or unreadable, and author names that
// are empty, padded, not UTF-8 or hold the listing's own separator.
class Listing : public ::testing::TestWithParam<std::string> {};

TEST_P(Listing, AnswersWhatGitPrints) {
  LiteralRepo repo(GetParam());
  const std::vector<std::string> authors = {"Alice", " Bob ", "", "Caf\xc3\xa9", "Latin\xe9", "a\x1fz"};
  // Edges among these: 18000 at -0500 is local midnight on 1 January 1970; 253402300799 is the
  // last second of the year 9999 in UTC, so +0100 already shows the year 10000; +0199 has 99 in
  // its minutes.
  const std::vector<std::string> dates = {
      "1600000000 +0000",   "1600000000 -0000",   "1600000000 +0530",   "1600000000 -0800",     "1600000000 +1400",
      "1600000000 -1200",   "18000 -0500",        "86399 +0000",        "1600000000 +0199",     "4102444800 +0000",
      "253402300799 +0000", "253402300799 +0100", "253402300800 +0000", "99999999999999 +0000", "notanumber +0000",
      "1600000000",         "1600000000 +12345",  "1600000000 Z",       "1600000000 +9959",     "1700000000 -0930"};
  std::vector<std::string> tips;  // a main line, a side line merged in now and then, an octopus
  std::string side;
  for (size_t k = 0; k < dates.size(); ++k) {
    std::vector<std::string> parents;
    if (!tips.empty()) parents.push_back(tips.back());
    if (k % 4 == 3 && !side.empty()) parents.push_back(side);
    // Round 11 already has the previous tip and the side line (11 % 4 is 3), so tips[2] becomes a
    // third parent.
    if (k == 11) parents.push_back(tips[2]);
    const std::string& author = authors[k % authors.size()];
    tips.push_back(repo.Commit(parents, author, dates[k]));
    if (k % 3 == 1) {
      std::vector<std::string> from;
      if (tips.size() > 3) from.push_back(tips[tips.size() - 3]);
      // Commit moves main here too. The last round, k = 19, takes this branch (19 % 3 is 1), so
      // HEAD ends on a side commit whose only parent is tips[17]; the one-parent check below
      // depends on that.
      side = repo.Commit(from, author, dates[(k + 7) % dates.size()]);
    }
  }

  const auto listed = Split(repo.git({"log", "--format=%H%x00%T%x00%cI%x00%an%x00%P", "HEAD"}), '\n');
  const auto stamps = Split(repo.git({"rev-list", "--timestamp", "HEAD"}), '\n');
  ASSERT_EQ(listed.size(), stamps.size());
  ASSERT_GT(listed.size(), dates.size());

  git::Git g(repo.Path());
  auto session = g.SessionForCall();
  CommitListing& listing = session->Commits(Context::Background());
  // HEAD's parents are known by name before they are listed.
  auto head = listing.Head();
  ASSERT_TRUE(head.has_value());
  const auto headFields = Split(listed[0], '\0');
  ASSERT_EQ(listing.Parents(*head).size(), 1u);
  const uint32_t parent = listing.Parents(*head)[0];
  EXPECT_EQ(listing.Hash(parent), headFields[4]);
  ASSERT_TRUE(listing.Load(parent));

  for (size_t k = 0; k < listed.size(); ++k) {
    // A root commit's row ends with the separator before its empty parent field, which Split would
    // drop. The extra NUL keeps that field, so there are five with or without parents.
    const auto f = Split(listed[k] + '\0', '\0');
    ASSERT_EQ(f.size(), 5u) << listed[k];
    auto i = listing.Find(f[0]);
    ASSERT_TRUE(i.has_value()) << f[0];
    EXPECT_EQ(listing.Hash(*i), f[0]);
    EXPECT_EQ(listing.Position(*i), k);
    EXPECT_EQ(std::to_string(listing.Date(*i)), stamps[k].substr(0, stamps[k].find(' '))) << f[0];
    EXPECT_EQ(listing.TreeRaw(*i), HexToRaw(f[1]));
    EXPECT_EQ(listing.IsoDate(*i), f[2]) << f[0];
    EXPECT_EQ(listing.Author(*i), f[3]) << f[0];
    std::vector<std::string> parents;
    for (uint32_t p : listing.Parents(*i)) parents.push_back(listing.Hash(p));
    EXPECT_EQ(parents, Split(f[4], ' ')) << f[0];
  }
  EXPECT_EQ(listing.Find(std::string(listed[0].substr(0, listed[0].find('\0'))).replace(0, 1, "X")), std::nullopt);
  EXPECT_EQ(listing.Find(std::string(headFields[0].size(), '0')), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Formats, Listing, ::testing::Values("sha1", "sha256"));

// A new repository in dir holding what this git fast-import stream writes.
void Import(const std::string& dir, const std::string& stream) {
  ASSERT_EQ(testing::Run({"git", "init", "-q", "-b", "main", dir}).exit_code, 0);
  auto fi =
      platform::StreamingProcess::Start(Context::Background(), {{"git", "fast-import", "--quiet"}, dir, {}}, true);
  ASSERT_TRUE(fi.has_value()) << fi.error().Message();
  (*fi)->Write(stream);
  (*fi)->CloseInput();
  ASSERT_FALSE((*fi)->Finish().has_value()) << (*fi)->ErrText();
}

// A listing read ahead on its own thread is stopped by the first question at whatever point the
// thread reached, and the caller reads the rest from the same git: every commit is there once, in
// git's order. (git must outlive the reading thread, which ends long before the listing does.)
TEST(Listing, ReadAheadStopsWhereverItIsAndTheCallerGoesOn) {
  TempDir dir;
  constexpr int kCommits = 20000;
  std::ostringstream s;
  for (int i = 0; i < kCommits; ++i) {
    s << "commit refs/heads/main\nmark :" << i + 1 << "\ncommitter C <c@example.com> " << 1600000000 + i
      << " +0000\ndata 2\nc\n";
    if (i > 0) s << "from :" << i << "\n";
  }
  ASSERT_NO_FATAL_FAILURE(Import(dir.Path(), s.str()));
  const std::string root =
      Split(testing::Run({"git", "-C", dir.Path(), "rev-list", "--max-parents=0", "main"}).out, '\n').at(0);

  git::Git g(dir.Path());
  for (int waitMs : {0, 1, 3, 10, 30, 300}) {
    auto session = g.SessionForCall();
    CommitListing& listing = session->Commits(Context::Background());
    listing.ReadAhead();
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    auto head = listing.Head();
    ASSERT_TRUE(head.has_value()) << waitMs;
    uint32_t c = *head;
    int seen = 1;
    while (!listing.Parents(c).empty()) {
      c = listing.Parents(c)[0];
      ASSERT_TRUE(listing.Load(c)) << "after " << waitMs << " ms, commit " << seen;
      ASSERT_EQ(listing.Position(c), static_cast<uint32_t>(seen)) << waitMs;
      ++seen;
    }
    EXPECT_EQ(seen, kCommits) << waitMs;
    EXPECT_EQ(listing.Hash(c), root) << waitMs;
    EXPECT_EQ(listing.Find(root), c) << waitMs;
  }
  // Read ahead and never asked: the session's end stops git and the thread.
  for (int waitMs : {0, 5}) {
    auto session = g.SessionForCall();
    session->Commits(Context::Background()).ReadAhead();
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  }
}

// What git's listing of changes says of each commit, against what git diff-tree prints for it: the
// root commit's every path, a merge against its first parent, an empty commit, renames as a deletion
// and an addition, mode and submodule changes, a file that becomes a folder, and names with a
// leading line feed, spaces, quotes and bytes that are not UTF-8.
TEST(ChangeListing, EachCommitAsGitDiffsItAgainstItsFirstParent) {
  TempDir dir;
  std::ostringstream s;
  int mark = 0;
  auto commit = [&](const std::string& ref, const std::vector<int>& parents, const std::string& changes) {
    ++mark;
    s << "commit " << ref << "\nmark :" << mark << "\ncommitter C <c@example.com> " << 1600000000 + mark
      << " +0000\ndata 2\nc\n";
    for (size_t k = 0; k < parents.size(); ++k) s << (k == 0 ? "from :" : "merge :") << parents[k] << "\n";
    s << changes;
    return mark;
  };
  auto file = [](const std::string& path, const std::string& body, const std::string& mode = "100644") {
    return "M " + mode + " inline " + path + "\ndata " + std::to_string(body.size()) + "\n" + body + "\n";
  };
  const int root = commit("refs/heads/main", {},
                          file("a.php", "a") + file("\"\\nlead.js\"", "n") + file("sp ace/q\\\"uote.py", "q") +
                              file("\"lat\\351n.rb\"", "l") + file("x.js", "x"));
  const int side = commit("refs/heads/side", {root}, file("b.js", "b") + "D a.php\n");
  const int left = commit("refs/heads/main", {root}, file("a.php", "a", "100755") + "R x.js y.js\n");
  const int empty = commit("refs/heads/main", {left}, "");
  const int other = commit("refs/heads/other", {root}, "M 160000 1111111111111111111111111111111111111111 lib\n");
  const int merged = commit("refs/heads/main", {empty, side, other}, file("c.go", "c") + "D \"\\nlead.js\"\n");
  commit("refs/heads/main", {merged}, "D y.js\n" + file("y.js/inner.ts", "i"));
  ASSERT_NO_FATAL_FAILURE(Import(dir.Path(), s.str()));

  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", dir.Path()});
    auto r = testing::Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  const auto commits = Split(git({"rev-list", "HEAD"}), '\n');
  ASSERT_EQ(commits.size(), 7u);
  git::Git g(dir.Path());
  ChangeListing changes(g, Context::Background());
  std::string hash;
  std::vector<std::string> paths;
  for (const std::string& c : commits) {
    ASSERT_TRUE(changes.Next(hash, paths)) << c;
    EXPECT_EQ(hash, c);
    const auto parents = Split(git({"rev-list", "--no-walk", "--parents", c}), ' ');
    std::vector<std::string> args = {"diff-tree", "-r", "-z", "--name-only", "--no-renames"};
    if (parents.size() > 1) {
      args.push_back(parents[1].substr(0, 40));
    } else {
      args.push_back("--root");
    }
    args.push_back(c);
    std::vector<std::string> want = Split(git(args), '\0');
    if (parents.size() == 1 && !want.empty()) want.erase(want.begin());  // diff-tree names the commit first
    EXPECT_EQ(paths, want) << c;
  }
  EXPECT_FALSE(changes.Next(hash, paths));

  ChangeListing stopped(g, Context::Background());
  ASSERT_TRUE(stopped.Next(hash, paths));
  stopped.Stop();
  EXPECT_FALSE(stopped.Next(hash, paths));
}

}  // namespace
}  // namespace kestrova::git
