// Runs of the binary with the history cache print what runs without it print, while the history
// under the cache grows, is force-pushed, rebased and replaced; the cache is really read, only where
// it belongs, and "cache clear" empties it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "git/identity.h"
#include "history/cache.h"
#include "platform/format.h"
#include "support/repo.h"

namespace kestrova::cli {
namespace {

using Json = nlohmann::json;
using testing::TempDir;
using testing::TestRepo;

std::string Masked(const std::string& json) {
  static const std::regex times("\"execution_ms\": [0-9]+");
  return std::regex_replace(json, times, "\"execution_ms\": 0");
}

std::string Trim(const std::string& s) {
  return std::string(platform::TrimSpace(s));
}

size_t CacheFiles(const std::string& folder) {
  size_t n = 0;
  if (!std::filesystem::exists(folder)) return 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.path().extension() == ".history";
  return n;
}

class CachedRuns {
 public:
  explicit CachedRuns(const TestRepo& repo) : repo_(repo) {}
  std::string Folder() const { return cache_.Path() + "/kestrova"; }
  // analyze --output json, every item listed; with the cache, or without it.
  std::string Run(bool cached) const {
    std::vector<std::string> args = {"analyze", repo_.Path(), "--output", "json", "--max-results", "0", "-q"};
    if (!cached) args.push_back("--no-cache");
    auto r = testing::RunBinary(args, {{"XDG_CACHE_HOME", cache_.Path()}, {"GIT_CONFIG_NOSYSTEM", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Masked(r.out);
  }
  // The two runs agree; the document, for a look at what changed.
  Json Same(const std::string& step) const {
    SCOPED_TRACE(step);
    const std::string fresh = Run(false);
    EXPECT_EQ(Run(true), fresh);
    EXPECT_EQ(Run(true), fresh);  // the second one reads what the first one kept
    return Json::parse(fresh);
  }

 private:
  const TestRepo& repo_;
  TempDir cache_;
};

std::string DeadDate(const Json& report, const std::string& path) {
  for (const Json& item : report["results"]["dead_code"]["items"]) {
    if (item["filepath"] == path) return item["last_modified_at"];
  }
  return "(not listed)";
}

TEST(HistoryCacheCli, SameBytesWithAndWithoutTheCacheAsHistoryChanges) {
  TestRepo repo;
  repo.CommitFiles({{"lib/a.py", "a"}, {"lib/b.py", "b"}, {"lib/c.py", "c"}, {"docs/d.py", "d"}, {"app/x.py", "1"}},
                   "root", {}, 700);
  repo.CommitFiles({{"lib/b.py", "b2"}}, "b", {}, 600);
  repo.Git({"checkout", "-q", "-b", "side"});
  repo.CommitFiles({{"lib/c.py", "c2"}}, "c on a branch", {"Bob", "bob@example.com"}, 550);
  repo.Git({"checkout", "-q", "main"});
  repo.CommitFiles({{"docs/d.py", "d2"}}, "d", {}, 545);
  const std::string merge = repo.Merge("side", "merge side", {}, 540);
  repo.CommitFiles({{"docs/d.py", "d3"}}, "d again", {}, 500);
  const std::string beforeRecent = Trim(repo.Git({"rev-parse", "HEAD"}));
  repo.CommitFiles({{"app/x.py", "2"}}, "x", {}, 100);
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFiles({{"app/t.py", "1"}}, "t", {"Bob", "bob@example.com"}, 80);
  repo.CommitFiles({{"app/t.py", "2"}}, "t", {"Carol", "carol@example.com"}, 70);
  repo.Git({"checkout", "-q", "main"});
  repo.CommitFiles({{"app/x.py", "3"}}, "x", {"Bob", "bob@example.com"}, 60);
  repo.Merge("topic", "merge topic", {}, 50);
  CachedRuns runs(repo);

  const Json first = runs.Same("first runs");
  EXPECT_EQ(CacheFiles(runs.Folder()), 1u);
  EXPECT_EQ(first["results"]["merge_discipline"]["summary"]["total_merges"], 1);
  EXPECT_EQ(DeadDate(first, "lib/c.py"), Trim(repo.Git({"log", "-1", "--format=%cI", "side"})));

  repo.CommitFiles({{"app/x.py", "4"}, {"app/y.py", "new"}}, "more", {}, 3);
  repo.CommitFiles({{"app/y.py", "newer"}}, "more", {}, 2);
  runs.Same("two new commits");

  // Force-pushed: the recent commits thrown away, and lib/b.py changed again before the window.
  repo.Git({"reset", "-q", "--hard", beforeRecent});
  repo.CommitFiles({{"lib/b.py", "b3"}}, "b, rewritten", {}, 450);
  repo.CommitFiles({{"app/x.py", "5"}}, "x", {}, 10);
  const Json forced = runs.Same("force-pushed");
  EXPECT_NE(DeadDate(forced, "lib/b.py"), DeadDate(first, "lib/b.py"));

  // Rebased: the last two commits moved onto one that changes lib/a.py, with new dates.
  repo.Git({"checkout", "-q", "-b", "base", beforeRecent});
  repo.CommitFiles({{"lib/a.py", "a2"}}, "a", {}, 420);
  repo.Git({"checkout", "-q", "main"});
  repo.Git({"rebase", "-q", "--onto", "base", beforeRecent, "main"}, 5);
  const Json rebased = runs.Same("rebased");
  EXPECT_NE(DeadDate(rebased, "lib/a.py"), DeadDate(first, "lib/a.py"));

  // A replace ref takes the side branch out of the merge: the head is the same commit, but
  // lib/c.py now last changed in the merge itself.
  repo.Git({"replace", "--graft", merge, merge + "^1"});
  const Json replaced = runs.Same("replace ref");
  EXPECT_EQ(DeadDate(replaced, "lib/c.py"), Trim(repo.Git({"log", "-1", "--format=%cI", merge})));
  EXPECT_NE(DeadDate(replaced, "lib/c.py"), DeadDate(rebased, "lib/c.py"));
}

// A sound entry is believed: one made by hand with a date no commit has, or a merge range no merge
// has, shows in the report, which proves the cache is read. --no-cache neither reads nor writes it, and an entry made
// before a replace ref was added is not read after.
TEST(HistoryCacheCli, ReadsWhatItKeptOnlyUnderTheSameView) {
  TestRepo repo;
  repo.CommitFiles({{"lib/a.py", "a"}, {"app/x.py", "1"}}, "root", {}, 700);
  repo.Git({"checkout", "-q", "-b", "side"});
  const std::string side = repo.CommitFiles({{"lib/a.py", "a2"}}, "a on a branch", {}, 650);
  repo.Git({"checkout", "-q", "main"});
  repo.CommitFiles({{"lib/a.py", "a2"}}, "a", {}, 600);
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFiles({{"app/t.py", "1"}}, "t", {"Bob", "bob@example.com"}, 30);
  repo.Git({"checkout", "-q", "main"});
  repo.CommitFiles({{"app/x.py", "2"}}, "x", {}, 20);
  const std::string merge = repo.Merge("topic", "merge topic", {}, 10);
  TempDir cache;
  const std::string folder = cache.Path() + "/kestrova";
  const std::string head = Trim(repo.Git({"rev-parse", "HEAD"}));
  const std::string real = Trim(repo.Git({"log", "-1", "--format=%cI", "--", "lib/a.py"}));
  auto id = git::HistoryIdentityOf(Context::Background(), git::Git(repo.Path()));
  ASSERT_TRUE(id) << id.error().Message();
  const std::string planted = "1999-12-31T23:59:59+00:00";
  {
    auto c = history::HistoryCache::Open(folder, *id);
    c->AddLastChanges(head, {"lib/a.py"}, {planted});
    // The merge brought in Bob's commit; the kept range says it brought in three of Alice's.
    c->AddMerge(merge, {{merge, "Alice"}, {std::string(40, 'c'), "Alice"}, {std::string(40, 'd'), "Alice"}});
    ASSERT_TRUE(c->Save());
  }
  const std::string file = history::HistoryCache::Open(folder, *id)->File();
  const std::string kept = testing::ReadFile(file);

  Json report;
  auto dead = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"analyze", repo.Path(), "--output", "json", "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = testing::RunBinary(args, {{"XDG_CACHE_HOME", cache.Path()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    report = Json::parse(r.out);
    return DeadDate(report, "lib/a.py");
  };
  auto merged = [&] { return report["results"]["merge_discipline"]["summary"]; };
  EXPECT_EQ(dead({"--no-cache"}), real);
  const Json fresh = merged();
  EXPECT_EQ(fresh["avg_commits_per_merge"], 2);
  EXPECT_EQ(fresh["self_merges"], 0);
  EXPECT_EQ(testing::ReadFile(file), kept);
  EXPECT_EQ(dead({}), planted);
  EXPECT_EQ(merged()["avg_commits_per_merge"], 3);
  EXPECT_EQ(merged()["self_merges"], 1);
  // With --mailmap the listing's names are not the kept ones: the range is walked again.
  dead({"--mailmap"});
  EXPECT_EQ(merged(), fresh);

  // The head grafted onto the branch: the same head, another history behind it.
  repo.Git({"replace", "--graft", head, side});
  const std::string grafted = Trim(repo.Git({"log", "-1", "--format=%cI", side}));
  EXPECT_NE(grafted, real);
  EXPECT_EQ(dead({}), grafted);
  const Json cached = merged();
  EXPECT_EQ(dead({"--no-cache"}), grafted);
  EXPECT_EQ(cached, merged());
}

// An old commit kept for the head is believed too: planted in a history younger than the window,
// it makes the window start where the months say instead of at the first commit; --no-cache reads
// the history as it is. A run that finds an old commit keeps it for the next.
TEST(HistoryCacheCli, AKeptOldCommitDecidesWhereTheWindowStarts) {
  TestRepo repo;
  repo.CommitFiles({{"app/x.py", "1"}}, "root", {}, 40);
  repo.CommitFiles({{"app/x.py", "2"}}, "x", {}, 10);
  TempDir cache;
  const std::string folder = cache.Path() + "/kestrova";
  auto id = git::HistoryIdentityOf(Context::Background(), git::Git(repo.Path()));
  ASSERT_TRUE(id) << id.error().Message();
  // Where the report says the window starts.
  auto start = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"analyze", repo.Path(), "--output", "json", "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = testing::RunBinary(args, {{"XDG_CACHE_HOME", cache.Path()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Json::parse(r.out)["options"]["period_start"].get<std::string>();
  };
  const std::string first = start({"--no-cache"});
  EXPECT_EQ(start({}), first);
  EXPECT_EQ(history::HistoryCache::Open(folder, *id)->OlderCommit(id->Head), std::nullopt);
  {
    auto c = history::HistoryCache::Open(folder, *id);
    c->AddOlderCommit(id->Head, 1000);
    ASSERT_TRUE(c->Save());
  }
  EXPECT_NE(start({}), first);
  EXPECT_EQ(start({"--no-cache"}), first);

  repo.CommitFiles({{"app/x.py", "3"}}, "x", {}, 5);
  auto moved = git::HistoryIdentityOf(Context::Background(), git::Git(repo.Path()));
  ASSERT_TRUE(moved);
  EXPECT_EQ(start({}), first);
  start({"--period", "1"});
  const auto kept = history::HistoryCache::Open(folder, *moved)->OlderCommit(moved->Head);
  ASSERT_TRUE(kept.has_value());
  EXPECT_NEAR(static_cast<double>(*kept), static_cast<double>(std::time(nullptr) - 40 * 86400), 120);
}

TEST(HistoryCacheCli, NeverKeptInsideTheRepositoryAndClearedOnRequest) {
  TestRepo repo;
  repo.CommitFiles({{"lib/a.py", "a"}, {"app/x.py", "1"}}, "root", {}, 700);
  repo.CommitFiles({{"app/x.py", "2"}}, "x", {}, 10);
  // XDG_CACHE_HOME inside the work tree: the run works, and leaves the repository as it was.
  auto inside = testing::RunBinary({"analyze", repo.Path(), "--output", "json", "-q"},
                                   {{"XDG_CACHE_HOME", repo.Path() + "/.cache"}});
  EXPECT_EQ(inside.exit_code, 0) << inside.err;
  EXPECT_FALSE(std::filesystem::exists(repo.Path() + "/.cache"));
  EXPECT_EQ(repo.Git({"status", "--porcelain", "--ignored"}), "");

  TempDir home;
  const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home.Path()}, {"XDG_CACHE_HOME", ""}};
  auto none = testing::RunBinary({"cache", "clear"}, env);
  EXPECT_EQ(none.exit_code, 0) << none.err;
  const std::string folder = home.Path() + "/.cache/kestrova";
  EXPECT_EQ(none.out, "Removed 0 files (0 bytes) from \"" + folder + "\"\n");
  ASSERT_EQ(testing::RunBinary({"analyze", repo.Path(), "-q"}, env).exit_code, 0);
  ASSERT_EQ(CacheFiles(folder), 1u);
  auto cleared = testing::RunBinary({"cache", "clear"}, env);
  EXPECT_EQ(cleared.exit_code, 0) << cleared.err;
  EXPECT_THAT(cleared.out, ::testing::MatchesRegex("Removed 1 file \\([0-9]+ bytes\\) from \".*\"\n"));
  EXPECT_EQ(CacheFiles(folder), 0u);
  auto extra = testing::RunBinary({"cache", "clear", "now"}, env);
  EXPECT_EQ(extra.exit_code, 1);
}

// A cache folder others can write to is not read or written (what another user puts there could
// change the dates a report gives), and the run says so once; a cache file others can write is
// rewritten, not read; clearing and keeping the folder under its bound remove only what this
// program wrote there.
TEST(HistoryCacheCli, OnlyTheUsersOwnFolderAndFilesAreTrusted) {
  TestRepo repo;
  repo.CommitFiles({{"old.py", "a"}, {"app/x.py", "1"}}, "root", {}, 700);
  repo.CommitFiles({{"app/x.py", "2"}}, "x", {}, 10);
  const std::vector<std::string> args{"analyze", repo.Path(), "--output", "json", "-q"};
  const auto plain = testing::RunBinary({"analyze", repo.Path(), "--output", "json", "-q", "--no-cache"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;

  TempDir cache;
  const std::string folder = cache.Path() + "/kestrova";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::vector<std::pair<std::string, std::string>> env{{"XDG_CACHE_HOME", cache.Path()}};
  const auto shared = testing::RunBinary(args, env);
  ASSERT_EQ(shared.exit_code, 0) << shared.err;
  EXPECT_EQ(shared.err, "Warning: the history cache folder \"" + folder +
                            "\" is writable by others than its owner: this run neither reads nor keeps what it "
                            "learns there\n");
  EXPECT_EQ(Masked(shared.out), Masked(plain.out));
  EXPECT_EQ(CacheFiles(folder), 0u);

  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  ASSERT_EQ(testing::RunBinary(args, env).exit_code, 0);
  ASSERT_EQ(CacheFiles(folder), 1u);
  std::string kept;
  for (const auto& e : std::filesystem::directory_iterator(folder)) kept = e.path().string();
  // Made writable by others, the file is not read, and the run writes it anew, private again.
  ASSERT_EQ(::chmod(kept.c_str(), 0666), 0);
  const auto again = testing::RunBinary(args, env);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(Masked(again.out), Masked(plain.out));
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Not this program's: a file of the same kind of name that does not begin as ours do.
  testing::WriteFile(folder + "/notes.history", "someone else's\n");
  const auto cleared = testing::RunBinary({"cache", "clear"}, env);
  ASSERT_EQ(cleared.exit_code, 0) << cleared.err;
  EXPECT_THAT(cleared.out, ::testing::StartsWith("Removed 1 file ("));
  EXPECT_TRUE(std::filesystem::exists(folder + "/notes.history"));
}

}  // namespace
}  // namespace kestrova::cli
