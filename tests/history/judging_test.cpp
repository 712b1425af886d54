/*
 * Checks which commits a Judging leaves out of a history, and that the views taking one agree on
 * it. A fake history is filled with commits by hand, then asked for its mechanical count, authors,
 * changed paths and commit groups. Calls without a Judging serve as the contrast, since they still
 * see everything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "history/history.h"
#include "support/fake_history.h"

namespace kestrova::history {
namespace {

using testing::FakeCommit;
using testing::FakeHistory;

// Numbers from zero, so many("f", 3) gives f0, f1 and f2.
std::vector<std::string> many(const std::string& stem, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

Judging overFiles(int64_t n) {
  Judging j;
  j.MaxFiles = n;
  return j;
}

Judging bySubject(std::vector<std::string> patterns) {
  Judging j;
  j.Subjects = std::move(patterns);
  return j;
}

// One commit judged on its own, beside a plain one the judging always keeps.
struct Case {
  const char* name;
  FakeCommit commit;
  Judging judging;
  // True when the judging should count the commit as mechanical and drop it from the judged views.
  bool leftOut;
};

TEST(Judging, WhichCommitsAreMechanical) {
  // The (?i) lets a lower-case "bump for development" match, and the ending \b asks for a whole
  // word. "Bump rack" fails after its first word.
  const std::vector<std::string> release = {"(?i)^bump for (release|development)\\b"};
  // Fifty texts and main.go make 51 paths, one over the limit of 50, though main.go is the only
  // one the ".go" filter would take.
  std::vector<std::string> oneGoAndFiftyTexts = many("notes/n", 50);
  for (std::string& p : oneGoAndFiftyTexts) p += ".txt";
  oneGoAndFiftyTexts.push_back("main.go");
  const Case cases[] = {
      {"a sweep over the limit", {"s", "A", "Reformat", many("f", 51)}, overFiles(50), true},
      {"at the limit", {"s", "A", "Reformat", many("f", 50)}, overFiles(50), false},
      {"no limit", {"s", "A", "Reformat", many("f", 500)}, {}, false},
      {"counted on every path, the scope's or not", {"s", "A", "Docs", oneGoAndFiftyTexts}, overFiles(50), true},
      {"a release bump", {"s", "A", "Bump for release", {"main.go"}}, bySubject(release), true},
      {"matched anywhere the pattern allows",
       {"s", "A", "bump for development", {"main.go"}},
       bySubject(release),
       true},
      {"another subject", {"s", "A", "Bump rack", {"main.go"}}, bySubject(release), false},
      {"a merge is never one", {"s", "A", "Bump for release", {}, true}, bySubject(release), false},
  };
  for (const Case& c : cases) {
    FakeHistory h(PathFilter(std::vector<std::string>{".go"}), PathFilter());
    // The plain commit comes first and is by another author, so its group stays at the front and
    // its author remains whichever way the second commit is judged.
    h.Window = {{"k", "B", "Fix parser", {"main.go"}}, c.commit};
    auto count = h.MechanicalCommits(c.judging);
    ASSERT_TRUE(count) << c.name;
    EXPECT_EQ(*count, c.leftOut ? 1 : 0) << c.name;
    // Every view that judges reads the same commits: only the plain one's author and paths remain.
    auto blocks = h.AuthorsWithFiles(c.judging);
    ASSERT_TRUE(blocks) << c.name;
    // Two blocks are expected even for the merge, which lists no paths: its author still counts.
    EXPECT_EQ(blocks->size(), c.leftOut ? 1U : 2U) << c.name;
    auto changed = h.ChangedPaths(c.judging);
    ASSERT_TRUE(changed) << c.name;
    // The plain commit gives main.go a count of 1. It reaches 2 only when the second commit is
    // kept and touches main.go too; the commit with 50 "f" paths is kept but leaves it at 1.
    const bool changesMain = std::ranges::find(c.commit.Paths, "main.go") != c.commit.Paths.end();
    EXPECT_EQ(changed->Items.counts.at("main.go"), !c.leftOut && changesMain ? 2 : 1) << c.name;
    auto groups = h.CommitGroups(c.judging);
    ASSERT_TRUE(groups) << c.name;
    EXPECT_EQ(groups->front(), std::vector<std::string>{"main.go"}) << c.name;
    // The plain views read everything, as dead code and complexity x churn do.
    EXPECT_EQ(h.AuthorsWithFiles()->size(), 2U) << c.name;
  }
}

TEST(Judging, TrackedOnlyLeavesOutFilesGoneAtHead) {
  FakeHistory h;
  h.Tracked = {"kept.go"};
  h.Window = {{"a", "A", "Remove old", {"gone.go"}}, {"b", "A", "Change both", {"kept.go", "gone.go"}}};
  Judging tracked;
  // This setting removes paths, not commits: the first commit loses its only path and so forms no
  // group, yet the mechanical count stays 0.
  tracked.TrackedOnly = true;
  auto changed = h.ChangedPaths(tracked);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->Items.order, std::vector<std::string>{"kept.go"});
  EXPECT_EQ(changed->Counted.order, std::vector<std::string>{"kept.go"});
  EXPECT_EQ(*h.CommitGroups(tracked), std::vector<std::vector<std::string>>{{"kept.go"}});
  EXPECT_EQ(*h.MechanicalCommits(tracked), 0);
  EXPECT_EQ(h.ChangedPaths()->Items.order, (std::vector<std::string>{"gone.go", "kept.go"}));
}

// A pattern that does not compile must come back as an error quoting that pattern, not as a count
// of zero.
TEST(Judging, AnInvalidSubjectPatternIsAnError) {
  FakeHistory h;
  h.Window = {{"a", "A", "x", {"a.go"}}};
  auto count = h.MechanicalCommits(bySubject({"(unclosed"}));
  ASSERT_FALSE(count);
  EXPECT_NE(count.error().Message().find("(unclosed"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::history
