// The history cache: what it keeps is read back only when it is whole, ours and made under the
// same view of history; writers never leave a broken file; and the walk takes kept dates where it
// reaches the commit they were found from.
#include "history/cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "git/session.h"
#include "history/last_change.h"
#include "platform/format.h"
#include "support/repo.h"

namespace kestrova::history {
namespace {

using testing::TempDir;
using testing::TestRepo;

const git::HistoryIdentity kRepo{"/repos/one/.git", "replace refs\n"};
const std::string kHead(40, 'a');
const std::string kOther(40, 'b');

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HistoryCache, KeepsDatesByCommitAndReadsThemBack) {
  TempDir dir;
  const std::string folder = dir.Path() + "/cache/kestrova";
  {
    auto c = HistoryCache::Open(folder, kRepo);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->Rejected());  // nothing there yet is nothing wrong
    EXPECT_EQ(c->LastChanges(kHead), nullptr);
    // Names with every awkward byte but NUL, and the empty date of a path no commit shows.
    c->AddLastChanges(kHead, {"a b.php", "dir/caf\xc3\xa9\n.js", "gone.py"},
                      {"2024-01-02T03:04:05+01:00", "2023-05-06T07:08:09-07:00", ""});
    // A merge's range keeps its order and the authors as the listing wrote them (blank ones too).
    c->AddMerge(kOther, {{kOther, "Bob"}, {kHead, "  Caf\xc3\xa9 "}, {std::string(40, 'c'), ""}});
    // What a run adds is kept by Save, not read back by the same run.
    EXPECT_EQ(c->Merge(kOther), nullptr);
    EXPECT_EQ(c->LastChanges(kHead), nullptr);
    ASSERT_TRUE(c->Save());
  }
  auto c = HistoryCache::Open(folder, kRepo);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->Rejected());
  const PathDates* dates = c->LastChanges(kHead);
  ASSERT_NE(dates, nullptr);
  EXPECT_EQ(*dates, (PathDates{{"a b.php", "2024-01-02T03:04:05+01:00"},
                               {"dir/caf\xc3\xa9\n.js", "2023-05-06T07:08:09-07:00"},
                               {"gone.py", ""}}));
  EXPECT_EQ(c->LastChanges(kOther), nullptr);
  ASSERT_NE(c->Merge(kOther), nullptr);
  EXPECT_EQ(*c->Merge(kOther), (MergeRange{{kOther, "Bob"}, {kHead, "  Caf\xc3\xa9 "}, {std::string(40, 'c'), ""}}));
  EXPECT_EQ(c->Merge(kHead), nullptr);
  // The folder and the file are the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(c->File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Another repository, or the same one seen under another view (a replace ref added), reads nothing.
  auto other = HistoryCache::Open(folder, {"/repos/two/.git", kRepo.View});
  EXPECT_EQ(other->LastChanges(kHead), nullptr);
  auto replaced = HistoryCache::Open(folder, {kRepo.Repository, "replace refs\nabc refs/replace/abc\n"});
  EXPECT_EQ(replaced->LastChanges(kHead), nullptr);
  EXPECT_FALSE(replaced->Rejected());
  // Its first write starts over under the new view.
  replaced->AddLastChanges(kOther, {"x.py"}, {"2020-01-01T00:00:00+00:00"});
  ASSERT_TRUE(replaced->Save());
  auto again = HistoryCache::Open(folder, kRepo);
  EXPECT_EQ(again->LastChanges(kHead), nullptr);
}

// Functions are kept by their key, each file's list in its order; a name git could never give (a
// line feed in it) keeps nothing.
TEST(HistoryCache, KeepsFunctionsByKey) {
  TempDir dir;
  const std::string folder = dir.Path() + "/cache/kestrova";
  auto key = FunctionsKey(kHead, {"app/post.rb", "lib/a b.py"}, {kHead, kOther}, 5);
  ASSERT_TRUE(key);
  auto other = FunctionsKey(kHead, {"app/post.rb", "lib/a b.py"}, {kHead}, 5);
  ASSERT_TRUE(other);
  EXPECT_NE(*key, *other);
  const FunctionLists lists = {{"app/post.rb", {{"def save", 2, 3}, {"class Post < Base", 1, 1}}}, {"lib/a b.py", {}}};
  {
    auto c = HistoryCache::Open(folder, kRepo);
    c->AddFunctions(*key, lists);
    c->AddFunctions(*other, {{"x.rb", {{"def a\nb", 1, 1}}}});
    ASSERT_TRUE(c->Save());
  }
  auto c = HistoryCache::Open(folder, kRepo);
  EXPECT_FALSE(c->Rejected());
  ASSERT_NE(c->Functions(*key), nullptr);
  const FunctionLists& kept = *c->Functions(*key);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].first, "app/post.rb");
  ASSERT_EQ(kept[0].second.size(), 2u);
  EXPECT_EQ(kept[0].second[1].Name, "class Post < Base");
  EXPECT_EQ(kept[0].second[0].Line, 2);
  EXPECT_EQ(kept[0].second[0].Changes, 3);
  EXPECT_TRUE(kept[1].second.empty());
  EXPECT_EQ(c->Functions(*other), nullptr);
}

// Dates and old commits are kept for the latest four heads; a head's dates found again are merged,
// and of two old commits of one head the older is kept (it answers for longer windows).
TEST(HistoryCache, KeepsTheLatestCommitsAndMergesDatesOfOne) {
  TempDir dir;
  const std::string folder = dir.Path() + "/kestrova";
  for (char c = '0'; c <= '5'; ++c) {
    auto cache = HistoryCache::Open(folder, kRepo);
    cache->AddLastChanges(std::string(40, c), {"p"}, {std::string(1, c)});
    cache->AddOlderCommit(std::string(40, c), 1000 + c);
    ASSERT_TRUE(cache->Save());
  }
  auto cache = HistoryCache::Open(folder, kRepo);
  for (char c = '0'; c <= '5'; ++c) {
    EXPECT_EQ(cache->LastChanges(std::string(40, c)) != nullptr, c >= '2') << c;
    EXPECT_EQ(cache->OlderCommit(std::string(40, c)), c >= '2' ? std::optional<int64_t>(1000 + c) : std::nullopt) << c;
  }
  cache->AddLastChanges(std::string(40, '5'), {"q"}, {"later"});
  cache->AddOlderCommit(std::string(40, '5'), 7);
  cache->AddOlderCommit(std::string(40, '4'), 999999);
  ASSERT_TRUE(cache->Save());
  auto read = HistoryCache::Open(folder, kRepo);
  EXPECT_EQ(*read->LastChanges(std::string(40, '5')), (PathDates{{"p", "5"}, {"q", "later"}}));
  EXPECT_EQ(read->OlderCommit(std::string(40, '5')), 7);
  EXPECT_EQ(read->OlderCommit(std::string(40, '4')), 1000 + '4');
}

// Every way a file can fail to be ours and whole: each is ignored, never read, and the next write
// replaces it with a sound one.
TEST(HistoryCache, IgnoresAndRewritesWhatItCannotTrust) {
  TempDir dir;
  const std::string folder = dir.Path() + "/kestrova";
  std::string good;
  {
    auto c = HistoryCache::Open(folder, kRepo);
    c->AddLastChanges(kHead, {"a.php", "b.php"}, {"2024-01-01T00:00:00+00:00", "2022-02-02T00:00:00+00:00"});
    c->AddMerge(kOther, {{kHead, " Alice "}, {std::string(40, 'c'), ""}});
    c->AddOlderCommit(kHead, 1234567890);
    ASSERT_TRUE(c->Save());
    good = testing::ReadFile(c->File());
  }
  const std::string file = HistoryCache::Open(folder, kRepo)->File();
  struct damage {
    std::string name;
    std::function<void()> make;
  };
  const std::string date = "2024-01-01";
  std::string oneByte = good;
  oneByte[oneByte.find(date) + 3] = '5';  // a plausible date, but not the one written
  std::string olderTime = good;
  olderTime[olderTime.find("1234567890")] = '0';  // an old commit's time changed
  const std::vector<damage> cases = {
      {"a date changed", [&] { testing::WriteFile(file, oneByte); }},
      {"an old commit's time changed", [&] { testing::WriteFile(file, olderTime); }},
      {"cut in half", [&] { testing::WriteFile(file, good.substr(0, good.size() / 2)); }},
      {"last byte missing", [&] { testing::WriteFile(file, good.substr(0, good.size() - 1)); }},
      {"empty", [&] { testing::WriteFile(file, ""); }},
      {"someone else's", [&] { testing::WriteFile(file, "{\"results\": {}}\n"); }},
      {"a folder", [&] { std::filesystem::create_directory(file); }},
      {"a link to a sound file",
       [&] {
         testing::WriteFile(dir.Path() + "/elsewhere", good);
         ASSERT_EQ(::symlink((dir.Path() + "/elsewhere").c_str(), file.c_str()), 0);
       }},
  };
  for (const damage& d : cases) {
    SCOPED_TRACE(d.name);
    std::filesystem::remove_all(file);
    d.make();
    auto c = HistoryCache::Open(folder, kRepo);
    EXPECT_TRUE(c->Rejected());
    EXPECT_EQ(c->LastChanges(kHead), nullptr);
    EXPECT_EQ(c->Merge(kOther), nullptr);
    EXPECT_EQ(c->OlderCommit(kHead), std::nullopt);
    if (d.name == "a folder") continue;  // not ours to remove; the cache stays unused
    c->AddLastChanges(kOther, {"c.php"}, {"2021-01-01T00:00:00+00:00"});
    ASSERT_TRUE(c->Save());
    auto read = HistoryCache::Open(folder, kRepo);
    EXPECT_FALSE(read->Rejected());
    EXPECT_EQ(read->LastChanges(kHead), nullptr);
    ASSERT_NE(read->LastChanges(kOther), nullptr);
    EXPECT_FALSE(std::filesystem::is_symlink(file));
  }
}

TEST(HistoryCache, ConcurrentWritersLeaveOneSoundFile) {
  TempDir dir;
  const std::string folder = dir.Path() + "/kestrova";
  std::vector<std::jthread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < 20; ++round) {
        auto c = HistoryCache::Open(folder, kRepo);
        std::vector<std::string> paths, dates;
        for (int i = 0; i < 200; ++i) {
          paths.push_back("w" + std::to_string(w) + "/file" + std::to_string(i) + ".py");
          dates.push_back("2020-01-" + std::to_string(10 + round) + "T00:00:00+00:00");
        }
        c->AddLastChanges(std::string(40, static_cast<char>('0' + w)), paths, dates);
        EXPECT_TRUE(c->Save());
      }
    });
  }
  writers.clear();
  auto c = HistoryCache::Open(folder, kRepo);
  EXPECT_FALSE(c->Rejected());
  int kept = 0;
  for (int w = 0; w < 8; ++w) {
    if (const PathDates* d = c->LastChanges(std::string(40, static_cast<char>('0' + w)))) {
      ++kept;
      EXPECT_EQ(d->size(), 200u);
    }
  }
  EXPECT_GE(kept, 1);
  EXPECT_LE(kept, static_cast<int>(kCacheEntriesPerRepository));
  // No temporary file is left behind.
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{std::filesystem::path(c->File()).filename().string()});
}

TEST(HistoryCache, ClearRemovesOnlyItsOwnFiles) {
  TempDir dir;
  const std::string folder = dir.Path() + "/kestrova";
  for (const char* repo : {"/a/.git", "/b/.git"}) {
    auto c = HistoryCache::Open(folder, {repo, ""});
    c->AddLastChanges(kHead, {"x"}, {"y"});
    ASSERT_TRUE(c->Save());
  }
  // A write of this program's cut short: private, as it makes them.
  testing::WriteFile(folder + "/.history-abc123", "a write cut short");
  ASSERT_EQ(::chmod((folder + "/.history-abc123").c_str(), 0600), 0);
  // Not this program's: another's temporary file, and a kept file that does not open as ours do.
  testing::WriteFile(folder + "/.history-other", "someone else's");
  testing::WriteFile(folder + "/stranger.history", "someone else's");
  testing::WriteFile(folder + "/notes.txt", "the user's");
  auto cleared = ClearCache(folder);
  ASSERT_TRUE(cleared) << cleared.error().Message();
  EXPECT_EQ(cleared->Files, 3u);
  EXPECT_GT(cleared->Bytes, 0u);
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{".history-other", "notes.txt", "stranger.history"}));
  auto none = ClearCache(dir.Path() + "/never-made");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Files, 0u);
}

// On a straight history, a path whose last change lies below a commit with kept dates takes the
// kept date there; a path changed above it keeps the date the walk finds.
TEST(HistoryCache, WalkTakesKeptDatesWhereItReachesTheirCommit) {
  TestRepo repo;
  repo.CommitFiles({{"old/a.php", "1"}, {"old/b.php", "1"}, {"top.php", "1"}}, "first", {}, 40);
  repo.CommitFiles({{"old/b.php", "2"}}, "second", {}, 30);
  const std::string middle = repo.CommitFiles({{"other.php", "1"}}, "third", {}, 20);
  repo.CommitFiles({{"top.php", "2"}}, "fourth", {}, 10);
  repo.CommitFiles({{"other.php", "2"}}, "fifth", {}, 5);
  const std::vector<std::string> paths = {"old/a.php", "old/b.php", "top.php", "missing.php"};
  const PathDates kept = {{"old/a.php", "KEPT-A"}, {"old/b.php", "KEPT-B"}, {"top.php", "KEPT-TOP"}};
  auto walk = [&](const std::string& at) {
    git::Git g(repo.Path());
    auto session = g.SessionForCall();
    KnownDates known = [&](std::string_view commit) { return commit == at ? &kept : nullptr; };
    return lastChangeDates(session->Commits(Context::Background()), session->Trees(Context::Background()), paths,
                           known);
  };
  auto dateOf = [&](const std::string& rev) {
    return std::string(platform::TrimSpace(repo.Git({"log", "-1", "--format=%cI", rev})));
  };
  auto atMiddle = walk(middle);
  ASSERT_EQ(atMiddle.size(), paths.size());
  EXPECT_EQ(atMiddle[0], "KEPT-A");
  EXPECT_EQ(atMiddle[1], "KEPT-B");
  EXPECT_EQ(atMiddle[2], dateOf("HEAD~1"));  // changed above the kept commit
  EXPECT_EQ(atMiddle[3], "");                // kept nowhere, shown by no commit
  auto atHead = walk(std::string(platform::TrimSpace(repo.Git({"rev-parse", "HEAD"}))));
  EXPECT_EQ(atHead[2], "KEPT-TOP");
}

}  // namespace
}  // namespace kestrova::history
