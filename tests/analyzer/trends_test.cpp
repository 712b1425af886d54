#include "analyzer/trends.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <map>
#include <optional>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "history/git_history.h"
#include "support/fake_history.h"
#include "support/repo.h"

namespace kestrova::analyzer {
namespace {

using testing::Author;
using testing::FakeCommit;
using testing::FakeHistory;
using testing::TestRepo;

const Author kAlice{"Alice", "alice@example.com"};
const Author kBob{"Bob", "bob@example.com"};

// The counts of one month, in the order of the JSON keys after "partial".
struct Counts {
  bool partial;
  int64_t commits, feature, fix, other, merges, selfMerges, ai, bots, authors;
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "{partial " << c.partial << ", commits " << c.commits << ", feature " << c.feature << ", fix " << c.fix
            << ", other " << c.other << ", merges " << c.merges << ", self " << c.selfMerges << ", ai " << c.ai
            << ", bots " << c.bots << ", authors " << c.authors << "}";
}

Counts CountsOf(const MonthTrend& m) {
  return {m.Partial, m.Commits, m.Feature, m.Fix, m.Other, m.Merges, m.SelfMerges, m.AIAssisted, m.Bots, m.Authors};
}

std::map<std::string, Counts> ByMonth(const Trends& t) {
  std::map<std::string, Counts> out;
  for (const MonthTrend& m : t.Months) out.emplace(m.Month, CountsOf(m));
  return out;
}

std::vector<std::string> MonthNames(const Trends& t) {
  std::vector<std::string> out;
  for (const MonthTrend& m : t.Months) out.push_back(m.Month);
  return out;
}

std::string UTCMonthOf(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m", &tm);
  return buf;
}

// Every month from `first` (YYYY-MM) to `last`.
std::vector<std::string> MonthsFromTo(const std::string& first, const std::string& last) {
  int y = std::stoi(first.substr(0, 4)), m = std::stoi(first.substr(5, 2));
  std::vector<std::string> out;
  while (true) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d", y, m);
    out.push_back(buf);
    if (out.back() >= last) break;
    if (++m == 13) {
      m = 1;
      ++y;
    }
  }
  return out;
}

// A history of 2025 in several time zones: a feature in January, nothing in February, an AI-assisted
// commit, a bot's and a fix in March (the fix committed at 01:30 on 1 April at +02:00, which is
// still 31 March in UTC), two merges in April (Bob's work merged by Alice, and Alice's own), and a
// fix authored in May but committed in June, beside a commit under another name .mailmap joins to
// Bob's. Everything but the bot's commit and Alice's own branch changes app/.
// TZ set for the life of this object.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~LocalZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

class TrendsOfARepository : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = new TestRepo();
    TestRepo& r = *repo_;
    r.Write("app/a.php", "1");
    r.CommitAt("feat: start", "2025-01-15T10:00:00+00:00", kAlice);
    r.Write("app/a.php", "2");
    r.CommitAt("Tidy up\n\nCo-authored-by: Claude <noreply@anthropic.com>", "2025-03-10T09:00:00+01:00", kAlice);
    r.Write("lib/b.php", "1");
    r.CommitAt("Bump b", "2025-03-12T09:00:00-05:00", {"dependabot[bot]", "bot@example.com"});
    r.Git({"checkout", "-q", "-b", "topic"});
    r.Write("app/a.php", "3");
    r.CommitAt("fix: edge", "2025-04-01T01:30:00+02:00", kBob);
    r.Git({"checkout", "-q", "main"});
    r.MergeAt("topic", "Merge branch 'topic'", "2025-04-02T12:00:00+00:00", kAlice);
    r.Git({"checkout", "-q", "-b", "solo"});
    r.Write("lib/b.php", "2");
    r.CommitAt("Add b", "2025-04-03T12:00:00+00:00", kAlice);
    r.Git({"checkout", "-q", "main"});
    r.MergeAt("solo", "Merge branch 'solo'", "2025-04-05T12:00:00+00:00", kAlice);
    r.Write("app/a.php", "4");
    r.CommitAt("fix: later", "2025-06-02T08:00:00+00:00", kBob, "2025-05-30T08:00:00+00:00");
    r.Write("app/a.php", "5");
    r.Write(".mailmap", "Bob <bob@example.com> Robert <bob@example.com>\n");
    r.CommitAt("Map names", "2025-06-20T08:00:00+00:00", {"Robert", "bob@example.com"});
  }
  static void TearDownTestSuite() {
    delete repo_;
    repo_ = nullptr;
  }

  // The run over the whole history (the window reaches back past the first commit), with trends,
  // on a machine nine hours ahead of UTC: months follow UTC whatever the local time zone.
  static Report Run(const std::vector<std::string>& folders = {}, bool mailmap = false) {
    const LocalZone zone("JST-9");
    git::Git g(repo_->Path());
    if (mailmap) g = g.WithMailmap();
    history::PathSelection selection;
    selection.Folders = folders;
    auto r = RunAll(Context::Background(), g, 1200, 50, 0, DefaultFileExtensions(), selection, {}, {.Trends = true});
    EXPECT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_TRUE(r->Trends.has_value());
    return std::move(*r);
  }

  static TestRepo* repo_;
};

TestRepo* TrendsOfARepository::repo_ = nullptr;

TEST_F(TrendsOfARepository, EachCommitCountsInTheUTCMonthOfItsCommitterDate) {
  const Report report = Run();
  const Trends& t = *report.Trends;
  // From the first commit's month to this one, empty months included.
  EXPECT_EQ(MonthNames(t), MonthsFromTo("2025-01", UTCMonthOf(std::time(nullptr))));
  const auto months = ByMonth(t);
  struct Case {
    std::string month;
    Counts want;
  };
  const std::vector<Case> cases{
      // The window starts on 15 January at 10:00: the first month is partial.
      {"2025-01", {true, 1, 1, 0, 0, 0, 0, 0, 0, 1}},  {"2025-02", {false, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"2025-03", {false, 3, 0, 1, 2, 0, 0, 1, 1, 3}}, {"2025-04", {false, 3, 1, 0, 2, 2, 1, 0, 0, 1}},
      {"2025-05", {false, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {"2025-06", {false, 2, 0, 1, 1, 0, 0, 0, 0, 2}},
      {"2025-07", {false, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(months.contains(c.month)) << c.month;
    EXPECT_EQ(months.at(c.month), c.want) << c.month;
  }
  // The window ends now, inside the last month.
  EXPECT_TRUE(t.Months.back().Partial);
  for (size_t i = 1; i + 1 < t.Months.size(); ++i) EXPECT_FALSE(t.Months[i].Partial) << t.Months[i].Month;
}

TEST_F(TrendsOfARepository, FoldersAndMailmapShapeTheMonthsAsTheyShapeTheAnalyses) {
  // Under app/: the bot's commit and Alice's own branch (with the merge that brought only it) are
  // left out.
  const auto app = ByMonth(*Run({"app"}).Trends);
  EXPECT_EQ(app.at("2025-03"), (Counts{false, 2, 0, 1, 1, 0, 0, 1, 0, 2}));
  EXPECT_EQ(app.at("2025-04"), (Counts{false, 1, 0, 0, 1, 1, 0, 0, 0, 1}));
  // .mailmap makes Robert and Bob one author.
  EXPECT_EQ(ByMonth(*Run({}, true).Trends).at("2025-06").authors, 1);
}

// The months add up to what the analyses count over the window, whatever the scope.
TEST_F(TrendsOfARepository, TheMonthsAddUpToTheAnalysesTotals) {
  for (const std::vector<std::string>& folders : {std::vector<std::string>{}, std::vector<std::string>{"app"}}) {
    const Report report = Run(folders);
    Counts sum{};
    for (const MonthTrend& m : report.Trends->Months) {
      const Counts c = CountsOf(m);
      sum.commits += c.commits;
      sum.feature += c.feature;
      sum.fix += c.fix;
      sum.other += c.other;
      sum.merges += c.merges;
      sum.selfMerges += c.selfMerges;
      sum.ai += c.ai;
      sum.bots += c.bots;
    }
    const Summary& velocity = ResultOf(report, "velocity_trend")->Summary;
    const Summary& merges = ResultOf(report, "merge_discipline")->Summary;
    const Summary& ai = ResultOf(report, "ai_governance")->Summary;
    EXPECT_EQ(sum.commits, SummaryInt(ai, "total_commits")) << folders.size();
    EXPECT_EQ(sum.feature + sum.fix + sum.other, SummaryInt(velocity, "total_commits")) << folders.size();
    EXPECT_EQ(sum.merges, SummaryInt(merges, "total_merges")) << folders.size();
    EXPECT_EQ(sum.selfMerges, SummaryInt(merges, "self_merges")) << folders.size();
    EXPECT_EQ(sum.ai, SummaryInt(ai, "ai_commits")) << folders.size();
    EXPECT_EQ(sum.bots, SummaryInt(ai, "bot_commits")) << folders.size();
  }
}

TEST_F(TrendsOfARepository, ARunWithoutTrendsComputesNone) {
  auto r = RunAll(Context::Background(), git::Git(repo_->Path()), 1200, 50, 0, DefaultFileExtensions());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_FALSE(r->Trends.has_value());
  EXPECT_FALSE(ToJSON(*r).contains("trends"));
}

// 2025-03-15T00:00:00Z and friends, as seconds since 1970.
int64_t At(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
  namespace chrono = std::chrono;
  const chrono::sys_days date{chrono::year{y} / chrono::month{m} / chrono::day{d}};
  return (chrono::sys_seconds{date} + chrono::hours{hour} + chrono::minutes{minute}).time_since_epoch().count();
}

// The span decides the months and which are partial; a commit dated outside it (a clock set
// wrong) counts in the nearest month, so that nothing is lost.
TEST(Trends, TheSpanDecidesTheMonthsAndWhichArePartial) {
  FakeHistory h;
  h.Window = {
      FakeCommit{"late", "Ann", "fix: from the future", {}, false, At(2030, 1, 1)},
      FakeCommit{"c2", "Ann", "feat: x", {}, false, At(2025, 4, 30, 23, 59)},
      FakeCommit{"c1", "Ann", "", {}, false, At(2025, 3, 1)},
      FakeCommit{"early", "Ann", "chore", {}, false, At(2000, 1, 1)},
  };
  struct Case {
    std::string name;
    Span span;
    std::vector<std::string> months;
    std::vector<bool> partial;
    std::vector<int64_t> commits;
  };
  const std::vector<Case> cases{
      // From the very first second of March to the last of May: no month partial.
      {"whole months",
       {At(2025, 3, 1), At(2025, 6, 1) - 1},
       {"2025-03", "2025-04", "2025-05"},
       {false, false, false},
       {2, 1, 1}},
      {"inside months",
       {At(2025, 3, 1, 0, 1), At(2025, 5, 20)},
       {"2025-03", "2025-04", "2025-05"},
       {true, false, true},
       {2, 1, 1}},
      {"one month", {At(2025, 4, 2), At(2025, 4, 9)}, {"2025-04"}, {true}, {4}},
      // A span that ends before it starts is read from its end.
      {"reversed", {At(2025, 5, 2), At(2025, 4, 9)}, {"2025-04"}, {true}, {4}},
  };
  for (const Case& c : cases) {
    auto t = ComputeTrends(h, c.span);
    ASSERT_TRUE(t.has_value()) << c.name;
    EXPECT_EQ(MonthNames(*t), c.months) << c.name;
    std::vector<bool> partial;
    std::vector<int64_t> commits;
    for (const MonthTrend& m : t->Months) {
      partial.push_back(m.Partial);
      commits.push_back(m.Commits);
    }
    EXPECT_EQ(partial, c.partial) << c.name;
    EXPECT_EQ(commits, c.commits) << c.name;
  }
  // The blank subject is of no kind, as velocity_trend counts it.
  auto t = ComputeTrends(h, {At(2025, 3, 1), At(2025, 6, 1) - 1});
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(CountsOf(t->Months[0]), (Counts{false, 2, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(Trends, JSONNamesEveryCountOfEveryMonth) {
  Trends t;
  t.Months.push_back({"2026-01", true, 10, 3, 2, 5, 1, 0, 1, 0, 4});
  EXPECT_EQ(platform::WriteJSON(ToJSON(t), -1),
            "{\"months\":[{\"month\":\"2026-01\",\"partial\":true,\"commits\":10,\"feature\":3,\"fix\":2,\"other\":5,"
            "\"merges\":1,\"self_merges\":0,\"ai_assisted\":1,\"bots\":0,\"authors\":4}],"
            "\"bus_factor\":{\"authors\":0,\"files_analyzed\":0,\"files_covered\":0}}");
}

// The span of a window of months starts where git's "N.months ago" does: the same local time, the
// day carried over into the next month when the earlier month has no such day.
TEST(Trends, WindowSpanReadsMonthsAsGitDoes) {
  const LocalZone zone("UTC0");
  FakeHistory h;
  const int64_t now = At(2026, 3, 31, 12);
  EXPECT_EQ(WindowSpan(h, 1, now).From, At(2026, 3, 3, 12));
  EXPECT_EQ(WindowSpan(h, 12, now).From, At(2025, 3, 31, 12));
  EXPECT_EQ(WindowSpan(h, 0, now).From, At(2025, 3, 31, 12));  // below one month: twelve
  EXPECT_EQ(WindowSpan(h, 2000, now).From, 0);                 // before 1970: the whole history
  EXPECT_EQ(WindowSpan(h, 1, now).To, now);
  // Nine hours ahead it is already 1 April; a month before is 1 March there, still February in UTC.
  const LocalZone tokyo("JST-9");
  EXPECT_EQ(WindowSpan(h, 1, At(2026, 3, 31, 20)).From, At(2026, 2, 28, 20));
}

// The bus factor counts the fewest authors who lead at least half of the files changed in the
// window, each file led by its main contributor as knowledge_silos picks one; silos are counted
// per main contributor.
TEST(Trends, BusFactorAndSilosPerMainContributor) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::vector<std::string>>> commits;  // author, paths; newest first
    BusFactor bus;
    std::vector<std::pair<std::string, int64_t>> silos;
    std::map<std::string, std::string> leads = {};  // who leads each file; none given: not checked
  };
  const std::vector<Case> cases{
      {"nothing changed", {}, {0, 0, 0}, {}},
      {"one author", {{"Ann", {"a.go", "b.go"}}}, {1, 2, 2, {"Ann"}}, {}, {{"a.go", "Ann"}, {"b.go", "Ann"}}},
      // Ann leads 3 of 6 files: exactly half is enough.
      {"half is enough",
       {{"Ann", {"a1.go", "a2.go", "a3.go"}}, {"Bob", {"b1.go", "b2.go"}}, {"Cy", {"c1.go"}}},
       {1, 6, 3, {"Ann"}},
       {}},
      {"just short of half",
       {{"Ann", {"a1.go", "a2.go", "a3.go"}}, {"Bob", {"b1.go", "b2.go"}}, {"Cy", {"c1.go", "c2.go"}}},
       {2, 7, 5, {"Ann", "Bob"}},
       {}},
      // A tie goes to the author the log shows first (the newest commit), as for silos; three
      // commits mostly from one author make a silo.
      {"ties and silos",
       {{"Bob", {"x.go"}},
        {"Ann", {"x.go", "y.go"}},
        {"Ann", {"y.go"}},
        {"Ann", {"y.go"}},
        {"Bob", {"z.go"}},
        {"Bob", {"z.go"}},
        {"Bob", {"z.go"}}},
       {1, 3, 2, {"Bob"}},
       {{"Ann", 1}, {"Bob", 1}},
       {{"x.go", "Bob"}, {"y.go", "Ann"}, {"z.go", "Bob"}}},
  };
  for (const Case& c : cases) {
    testing::FakeHistory h;
    int n = 0;
    for (const auto& [author, paths] : c.commits) {
      h.Window.push_back(testing::FakeCommit{"c" + std::to_string(++n), author, "change", paths, false, 0});
    }
    Trends t;
    ASSERT_TRUE(ComputeOwnership(h, t).has_value()) << c.name;
    EXPECT_EQ(t.Bus.Authors, c.bus.Authors) << c.name;
    EXPECT_EQ(t.Bus.FilesAnalyzed, c.bus.FilesAnalyzed) << c.name;
    EXPECT_EQ(t.Bus.FilesCovered, c.bus.FilesCovered) << c.name;
    EXPECT_EQ(t.Bus.Names, c.bus.Names) << c.name;
    std::vector<std::pair<std::string, int64_t>> silos;
    for (const SiloOwner& o : t.SiloOwners) silos.emplace_back(o.Author, o.Files);
    EXPECT_EQ(silos, c.silos) << c.name;
    if (!c.leads.empty()) {
      const std::map<std::string, std::string> leads(t.Leads.begin(), t.Leads.end());
      EXPECT_EQ(leads, c.leads) << c.name;
    }
  }
  Trends t;
  t.Bus = {2, 7, 5, {"Ann", "Bob"}};  // the names stay out of the JSON
  EXPECT_EQ(platform::WriteJSON(ToJSON(t), -1),
            "{\"months\":[],\"bus_factor\":{\"authors\":2,\"files_analyzed\":7,\"files_covered\":5}}");
}

// Each analysis names its own series; a month's JSON holds each once, under its key, in the
// outputs' order.
TEST(Trends, AMonthsJSONHoldsEverySeriesInOrder) {
  Trends t;
  t.Months.push_back({"2026-01", true, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(platform::WriteJSON(ToJSON(t)["months"][0], -1),
            "{\"month\":\"2026-01\",\"partial\":true,\"commits\":1,\"feature\":2,\"fix\":3,\"other\":4,"
            "\"merges\":5,\"self_merges\":6,\"ai_assisted\":7,\"bots\":8,\"authors\":9}");
}

}  // namespace
}  // namespace kestrova::analyzer
