#include "analyses/knowledge_silos/former_contributors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "history/git_history.h"
#include "support/repo.h"

namespace kestrova::analyzer {
namespace {

using testing::Author;
using testing::TestRepo;

const Author kAlice{"Alice", "alice@example.com"};
const Author kBob{"Bob", "bob@example.com"};
const Author kCarol{"Carol", "carol@example.com"};
const Author kDora{"Dora", "dora@example.com"};
const Author kErin{"Erin", "erin@example.com"};
const Author kBot{"dependabot[bot]", "bot@example.com"};

std::string lines(int n, const std::string& tag) {
  std::string out;
  for (int i = 0; i < n; ++i) out += tag + " " + std::to_string(i) + "\n";
  return out;
}

// A three-month window in a two-year horizon: Alice and Erin committed only before the window,
// Alice's files mostly a year ago; Erin's commits are release bumps; Dora's only commit is older
// than the horizon; Bob is the most active author now, Carol knows one of his files, and a bot
// commits more than anyone.
void build(TestRepo& repo) {
  repo.CommitFiles({{"old.py", lines(4, "old")}}, "import", kDora, 800);
  for (int i = 0; i < 3; ++i) repo.CommitFiles({{"legacy.py", lines(6 + i, "legacy")}}, "legacy work", kAlice, 400 - i);
  repo.CommitFiles({{"tie.py", lines(2, "tie")}}, "tie", kAlice, 396);
  for (int i = 0; i < 5; ++i)
    repo.CommitFiles({{"legacy.py", lines(8, "v" + std::to_string(i))}}, "Bump version", kErin, 350 - i);
  for (int i = 0; i < 3; ++i) repo.CommitFiles({{"shared.py", lines(3 + i, "a")}}, "shared work", kAlice, 280 - i);
  for (int i = 0; i < 4; ++i) repo.CommitFiles({{"core.py", lines(10 + i, "core")}}, "core work", kBob, 50 - i);
  for (int i = 0; i < 5; ++i) repo.CommitFiles({{"solo.py", lines(20 + i, "solo")}}, "solo work", kBob, 30 - i);
  for (int i = 0; i < 4; ++i) repo.CommitFiles({{"shared.py", lines(30 + i, "b")}}, "shared work", kBob, 22 - i);
  repo.CommitFiles({{"tie.py", lines(5, "tie")}}, "tie", kBob, 15);
  repo.CommitFiles({{"core.py", lines(14, "carol")}}, "core fix", kCarol, 12);
  repo.CommitFiles({{"c.py", lines(7, "c")}}, "carol's own", kCarol, 10);
  for (int i = 0; i < 6; ++i) repo.CommitFiles({{"deps.py", lines(1 + i, "dep")}}, "deps", kBot, 9 - i);
}

FormerContributors run(const TestRepo& repo, std::optional<int64_t> end) {
  auto h = history::GitHistory::Open(Context::Background(), git::Git(repo.Path()), 3, {"*"}, {}, std::nullopt, end);
  EXPECT_TRUE(h.has_value()) << h.error().Message();
  policy::Policy rules = policy::Standard();
  rules.Mechanical.Subjects = {"^Bump version"};
  auto f = ComputeFormerContributors(**h, rules, 3, end, 0);
  EXPECT_TRUE(f.has_value()) << f.error().Message();
  return *f;
}

// Who has left and what they still lead: commits before the window count, release bumps do not,
// a tie goes to the latest commit, another current author with a fifth of the commits keeps a
// file known, a former one does not, and a bot is neither.
TEST(FormerContributors, OwnersOverTheHorizonAndWhatTheActiveWouldOrphan) {
  TestRepo repo;
  build(repo);
  const FormerContributors f = run(repo, std::nullopt);
  EXPECT_EQ(f.OwnershipMonths, 24);
  EXPECT_EQ(f.FilesInScope, 8);
  EXPECT_EQ(f.FilesOwned, 7);  // old.py changed before the horizon only
  EXPECT_EQ(f.Authors, 2);     // Alice and Erin; Dora has no commit in the horizon
  ASSERT_EQ(f.Files.size(), 1u);
  EXPECT_EQ(f.Files[0].Filepath, "legacy.py");
  EXPECT_EQ(f.Files[0].Owner, "Alice");
  EXPECT_EQ(f.Files[0].OwnerCommits, 3);
  EXPECT_EQ(f.Files[0].TotalCommits, 3);
  EXPECT_EQ(f.Files[0].Lines, 8);
  ASSERT_EQ(f.Owners.size(), 1u);
  EXPECT_EQ(f.Owners[0].Author, "Alice");
  EXPECT_EQ(f.Owners[0].Files, 1);
  EXPECT_EQ(f.Owners[0].Lines, 8);
  EXPECT_EQ(f.FilesHeld, 1);
  EXPECT_EQ(f.LinesHeld, 8);
  EXPECT_DOUBLE_EQ(f.Owners[0].FileShare, 0.125);

  ASSERT_EQ(f.Current.size(), 2u);
  EXPECT_EQ(f.Current[0].Author, "Bob");
  EXPECT_EQ(f.Current[0].WindowCommits, 14);
  // solo.py (24 lines), shared.py (33: Alice has left) and tie.py (5); not core.py, which Carol knows.
  EXPECT_EQ(f.Current[0].Files, 3);
  EXPECT_EQ(f.Current[0].Lines, 24 + 33 + 5);
  EXPECT_EQ(f.Current[1].Author, "Carol");
  EXPECT_EQ(f.Current[1].Files, 1);
  EXPECT_EQ(f.Current[1].Lines, 7);
}

// The window's end, not the clock, decides who has left and what the horizon holds: two hundred
// days ago Alice had committed within six months, Dora's import was in the horizon, and Bob, Carol
// and the bot had not committed yet.
TEST(FormerContributors, AsOfAnEarlierEndTheLeaversAreThoseOfThen) {
  TestRepo repo;
  build(repo);
  const FormerContributors f = run(repo, static_cast<int64_t>(std::time(nullptr)) - 200 * 86400);
  EXPECT_EQ(f.Authors, 1);
  ASSERT_EQ(f.Owners.size(), 1u);
  EXPECT_EQ(f.Owners[0].Author, "Dora");
  EXPECT_EQ(f.Owners[0].Lines, 4);
  EXPECT_EQ(f.FilesOwned, 4);  // old.py, legacy.py, tie.py and shared.py
  ASSERT_EQ(f.Current.size(), 1u);
  EXPECT_EQ(f.Current[0].Author, "Alice");
  EXPECT_EQ(f.Current[0].WindowCommits, 3);
  EXPECT_EQ(f.Current[0].Files, 3);
  EXPECT_EQ(f.Current[0].Lines, 8 + 5 + 33);
}

}  // namespace
}  // namespace kestrova::analyzer
