#include "analyses/dead_code/dead_code.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "platform/dates.h"
#include "policy/policy.h"
#include "support/repo.h"
#include "support/results.h"
#include "support/run_analysis.h"
#include "support/stub_git.h"

namespace kestrova::analyzer {
namespace {

using ::testing::ElementsAre;
using testing::StubGit;
using testing::TestRepo;

std::vector<DeadFileItem> Items(const Result& r) {
  return testing::ListItems<DeadFileItem>(r);
}

std::vector<std::string> Paths(const Result& r) {
  return testing::ListPaths<DeadFileItem>(r);
}

int64_t Count(const Result& r, const std::string& key) {
  return testing::SummaryCount(r, key);
}

Expected<Result> RunDead(const std::string& dir, int64_t months = 12, int64_t cap = 50,
                         std::vector<std::string> exts = DefaultFileExtensions()) {
  return testing::RunAnalysis("dead_code", Context::Background(), git::Git(dir), months, cap, 50000, exts);
}

// Reads the committer date in the %cI format the analysis also asks git for, so the two can be
// compared as plain strings once git's closing newline is cut off.
std::string CommitDate(TestRepo& repo, const std::string& commit) {
  std::string d = repo.Git({"show", "-s", "--format=%cI", commit});
  while (!d.empty() && d.back() == '\n') d.pop_back();
  return d;
}

TEST(DeadCode, DeadFilesAreTrackedButUnchangedInTheWindow) {
  TestRepo repo;
  std::string old = repo.CommitFiles(
      {{"B.php", "1"}, {"a.php", "1"}, {"gone.php", "1"}, {"moved.py", "1"}, {"live.js", "1"}, {"notes.txt", "1"}},
      "old", {}, 400);
  repo.CommitFiles({{"live.js", "2"}}, "change", {}, 10);
  repo.Remove("gone.php");
  repo.Commit("delete", {}, 9);
  repo.Git({"mv", "moved.py", "renamed.py"});
  repo.Commit("move", {}, 8);

  auto r = RunDead(repo.Path());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Name, "dead_code");
  // Byte order: upper case first. The deleted file and both ends of the move are not dead;
  // notes.txt is dead but outside the filter.
  EXPECT_THAT(Paths(*r), ElementsAre("B.php", "a.php"));
  // Neither listed file changed after the first commit, so both must carry its date and not that
  // of a later one.
  for (const auto& i : Items(*r)) EXPECT_EQ(i.LastModifiedAt, CommitDate(repo, old)) << i.Filepath;
  // Six files were committed and one deleted; the move keeps the number the same.
  EXPECT_EQ(Count(*r, "tracked_files"), 5);
  EXPECT_EQ(Count(*r, "dead_total"), 3);  // B.php, a.php, notes.txt
  EXPECT_EQ(Count(*r, "returned"), 2);
  EXPECT_GE(Count(*r, "touched_in_period"), 3);  // live.js, gone.php, renamed.py (moved.py with renames off)
}

TEST(DeadCode, EmptyWindowAndEverythingTouched) {
  TestRepo repo;
  repo.CommitFiles({{"x.php", "1"}, {"y.rb", "1"}}, "old", {}, 400);
  auto r = RunDead(repo.Path(), 3);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(Count(*r, "touched_in_period"), 0);
  // With nothing touched, the dead files are all the tracked ones.
  EXPECT_EQ(Count(*r, "dead_total"), Count(*r, "tracked_files"));
  EXPECT_THAT(Paths(*r), ElementsAre("x.php", "y.rb"));

  // The contents must differ from the first commit, or these paths would not show up as changed.
  repo.CommitFiles({{"x.php", "2"}, {"y.rb", "2"}}, "touch all", {}, 1);
  auto all = RunDead(repo.Path(), 3);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(Count(*all, "dead_total"), 0);
  EXPECT_EQ(Count(*all, "returned"), 0);
  EXPECT_TRUE(Items(*all).empty());
  EXPECT_EQ(Count(*all, "touched_in_period"), 2);
}

TEST(DeadCode, CapCountsDeadTotalBeforeFilterAndCap) {
  TestRepo repo;
  repo.CommitFiles(
      {{"e.py", "1"}, {"d.py", "1"}, {"c.py", "1"}, {"b.py", "1"}, {"a.py", "1"}, {"0.md", "1"}, {"1.md", "1"}}, "old",
      {}, 400);
  // Two cuts the list, five just fits the .py files, and 0 and -1 both mean no limit. The total
  // stays 7 throughout: five .py and two .md files.
  for (int64_t cap : {2, 5, 0, -1}) {
    auto r = RunDead(repo.Path(), 12, cap);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    std::vector<std::string> want{"a.py", "b.py", "c.py", "d.py", "e.py"};
    // The guard matters for -1, which would turn into a huge size when converted for resize.
    if (cap > 0) want.resize(cap);
    EXPECT_EQ(Paths(*r), want) << cap;
    EXPECT_EQ(Count(*r, "returned"), static_cast<int64_t>(want.size()));
    EXPECT_EQ(Count(*r, "dead_total"), 7);
  }
  // No filter: every tracked path can be reported.
  auto r = RunDead(repo.Path(), 12, 0, {});
  ASSERT_TRUE(r.has_value());
  EXPECT_THAT(Paths(*r), ElementsAre("0.md", "1.md", "a.py", "b.py", "c.py", "d.py", "e.py"));
}

TEST(DeadCode, PathsAreLiteralAndUnquoted) {
  TestRepo repo;
  std::string old =
      repo.CommitFiles({{"pages/[id].tsx", "1"}, {"pages/i.tsx", "1"}, {"caf\xc3\xa9.php", "1"}}, "old", {}, 400);
  repo.CommitFiles({{"pages/i.tsx", "2"}, {"caf\xc3\xa9.php", "2"}}, "new", {}, 5);

  auto r = RunDead(repo.Path(), 12, 50, {"tsx", "php"});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // git prints "caf\303\251.php" quoted in name-only output; unquoted it is touched, not dead.
  EXPECT_THAT(Paths(*r), ElementsAre("pages/[id].tsx"));
  // As a glob, [id] would match pages/i.tsx and take the newer date.
  EXPECT_EQ(Items(*r)[0].LastModifiedAt, CommitDate(repo, old));
  EXPECT_EQ(Count(*r, "touched_in_period"), 2);
}

TEST(DeadCode, FirstFailingDateQueryInPathOrderWins) {
  TestRepo repo;
  std::map<std::string, std::string> files;
  for (char c = 'a'; c <= 'l'; ++c) files[std::string(1, c) + ".php"] = "1";
  repo.CommitFiles(files, "old", {}, 400);
  // Without the listing every date is asked of git. c.php fails late, f.php fails at once: a
  // sequential walk would stop at c.php.
  StubGit stub(testing::WithoutListing(R"(if [ "$1" = log ] && [ "$2" = -1 ]; then
  case "$5" in
    c.php) sleep 0.5; echo "no date for c" >&2; exit 3;;
    f.php) echo "no date for f" >&2; exit 4;;
  esac
fi)"));
  // The stub picks its victim by position: in "log -1 --format=%cI -- c.php" the path is the fifth
  // argument.
  auto r = RunDead(repo.Path());
  ASSERT_FALSE(r.has_value());
  // f.php fails about half a second sooner, so reporting the first failure in time would give
  // status 4. Path order must win, which keeps the message the same from run to run.
  EXPECT_EQ(r.error().Message(), "git [log -1 --format=%cI -- c.php] failed: exit status 3: no date for c\n");
}

TEST(DeadCode, CancellingTheWalkFailsTheRun) {
  TestRepo repo;
  repo.CommitFiles({{"a.php", "1"}, {"b.php", "1"}}, "old", {}, 400);
  StubGit stub(R"(for a in "$@"; do [ "$a" = cat-file ] && { : > STARTED; exec sleep 60; }; done)");
  Context ctx = Context::WithCancel();
  std::jthread canceller([&] {
    for (int i = 0; i < 6000 && !std::filesystem::exists(repo.Path() + "/STARTED"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ctx.Cancel();
  });
  auto r = testing::RunAnalysis("dead_code", ctx, git::Git(repo.Path()), 12, 50, 50000, DefaultFileExtensions());
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().Message(), ::testing::StartsWith("git [log -1 --format=%cI -- a.php] failed: "));
  EXPECT_THAT(r.error().Message(), ::testing::HasSubstr("context canceled"));
}

TEST(DeadCode, AFailingWindowListingPassesUnchanged) {
  TestRepo repo;
  repo.CommitFiles({{"a.php", "1"}}, "old", {}, 400);
  StubGit stub(R"(if [ "$1" = log ] && [ "$3" = --since=12.months\ ago ]; then echo "bad log" >&2; exit 2; fi)");
  auto log = RunDead(repo.Path());
  ASSERT_FALSE(log.has_value());
  EXPECT_EQ(log.error().Message(),
            "git [log --format=format:%H%x00%P%x00%an%x00%cn%x00%ce%x00%ct%x00%s%x00%B%x00 --since=12.months ago -z "
            "--name-status] "
            "failed: exit status 2: bad log\n");
}

// Counts the walks asked for, and the paths each dates.
class CountingHistory : public history::GitHistory {
 public:
  using GitHistory::GitHistory;
  Expected<std::vector<std::string>> LastChangeDates(const std::vector<std::string>& paths) const override {
    walks.push_back(paths.size());
    return GitHistory::LastChangeDates(paths);
  }
  mutable std::vector<size_t> walks;
};

// Code age dates every tracked file in scope in the one walk that dates the dead files, counts
// them by age and lines, and leaves the result as it was when it is not asked for.
TEST(DeadCode, CodeAgeDatesEveryTrackedFileInOneWalk) {
  TestRepo repo;
  repo.CommitFiles({{"ancient.go", "a\nb\nc\n"}, {"notes.txt", "x\n"}}, "ancient", {}, 800);  // 26 months
  repo.CommitFiles({{"year.go", "a\nb\n"}}, "year", {}, 400);                                 // 13 months
  repo.CommitFiles({{"spring.go", "a\n"}}, "spring", {}, 100);                                // 3 months
  repo.CommitFiles({{"fresh.go", "a\nb\nc\nd\n"}}, "fresh", {}, 10);                          // this month
  const std::vector<std::string> exts{"go"};
  struct Run {
    Result Of;
    std::vector<size_t> Walks;
  };
  auto run = [&](bool codeAge, std::optional<int64_t> end = std::nullopt) {
    policy::Policy rules = policy::Standard();
    rules.DeadCode.CodeAge = codeAge;
    const CountingHistory h(Context::Background(), git::Git(repo.Path()), 3, exts);
    auto r = FindAnalysis("dead_code")->Run(RunInputs{Context::Background(), h, 3, 50, 50000, exts, rules, end});
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    return Run{r ? std::move(*r) : Result{}, h.walks};
  };
  const Run plain = run(false), aged = run(true);
  // One walk either way: the dead files alone, or every tracked .go file.
  EXPECT_THAT(plain.Walks, ElementsAre(3u));
  EXPECT_THAT(aged.Walks, ElementsAre(4u));
  // The list and its JSON are the same; only code_age is added.
  EXPECT_EQ(plain.Of.Items.ToJSON(), aged.Of.Items.ToJSON());
  EXPECT_EQ(plain.Of.Summary, aged.Of.Summary);
  EXPECT_FALSE(ToJSON(plain.Of).contains("code_age"));
  EXPECT_TRUE(plain.Of.Internal.empty());
  for (const DeadFileItem& d : Items(plain.Of)) EXPECT_EQ(d.AgeMonths, -1) << d.Filepath;

  const platform::Json ages = ToJSON(aged.Of)["code_age"];
  EXPECT_EQ(ages["as_of"], platform::FormatDate(platform::LocalToday()));
  EXPECT_EQ(ages["files"], 4);
  EXPECT_EQ(ages["lines"], 10);
  EXPECT_EQ(ages["undated_files"], 0);
  EXPECT_EQ(ages["changed_after_end"], 0);
  std::vector<std::tuple<std::string, int64_t, int64_t>> buckets;
  for (const auto& b : ages["buckets"]) buckets.emplace_back(b["label"], b["files"], b["lines"]);
  EXPECT_THAT(buckets, ElementsAre(std::tuple{"under 1 month", 1, 4}, std::tuple{"1-3 months", 0, 0},
                                   std::tuple{"3-6 months", 1, 1}, std::tuple{"6-12 months", 0, 0},
                                   std::tuple{"12-24 months", 1, 2}, std::tuple{"24 months or more", 1, 3}));
  // Each dead file's row says its age; the page reads every file's.
  EXPECT_THAT(DeadCodeAnalysis().Rows(aged.Of.Items, View::Page)[0][1], ::testing::EndsWith(" (26 months)"));
  EXPECT_EQ(SummaryInt(aged.Of.Internal, std::string(kFileAgeKey) + "fresh.go"), 0);
  EXPECT_EQ(SummaryInt(aged.Of.Internal, std::string(kFileAgeKey) + "year.go"), 13);
  EXPECT_FALSE(aged.Of.Internal.contains(std::string(kFileAgeKey) + "notes.txt"));

  // Ages count to the window's end; a change after it (the walk starts at HEAD) has no age there.
  const int64_t monthAgo = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch() - std::chrono::days(30))
                               .count();
  const platform::Json then = ToJSON(run(true, monthAgo).Of)["code_age"];
  EXPECT_EQ(then["as_of"], platform::FormatDate(platform::LocalDateOf(monthAgo)));
  EXPECT_EQ(then["changed_after_end"], 1);
  EXPECT_EQ(then["buckets"][0]["files"], 0);
  EXPECT_EQ(then["buckets"][5]["files"], 1);
}

}  // namespace
}  // namespace kestrova::analyzer
