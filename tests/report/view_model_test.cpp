/*
 * Builds small reports by hand, turns them into view models and compares the results with literal
 * expectations. A report holds its results under analysis names such as "dead_code"; their typed
 * items become page blocks with hyphenated ids such as "dead-code", while summary keys supply
 * totals and headline card values. The helpers at the top flatten cards, cells and figures into
 * plain strings so that a whole table can be compared in one expectation. Other tests call the
 * formatting functions directly, with inputs chosen at rounding ties and at the edges of accepted
 * words and paths. Each test creates its own report, so no state passes between them.
 */
#include "report/view_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>
#include <optional>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "report_fixture.h"
#include "support/results.h"

namespace kestrova::report {
namespace {

using analyzer::Report;
using analyzer::Result;
using analyzer::Summary;

std::vector<analyzer::HotspotItem> hotRows(int n) {
  // Parentheses pick the fill constructor: n copies of one row. The rows may be identical because
  // the tests using this check only how many there are, and n may be 0 for an empty list.
  return std::vector<analyzer::HotspotItem>(n, {"a.go", 3, 0.1});
}

ViewModel build(const Report& r) {
  // No sections and no time are passed, so the narrative stays empty. Tests that need sections,
  // another path or a fixed time call buildViewModel themselves.
  return buildViewModel({}, "/x/repo", "0.4.0", r);
}

// The headline card of that label: its value and its note ("-" for none).
std::pair<std::string, std::string> card(const ViewModel& vm, std::string_view label) {
  for (const auto& f : vm.Cards) {
    // The "-" keeps an absent note apart from one that is present but empty, which comes back as
    // "".
    if (f.Label == label) return {f.Value, f.Note.value_or("-")};
  }
  // ADD_FAILURE records the failure without leaving the test, so the empty pair is returned and
  // the caller's remaining checks still run.
  ADD_FAILURE() << "no card " << label;
  return {};
}

std::vector<std::string> texts(const std::vector<Cell>& cells) {
  std::vector<std::string> out;
  for (const Cell& c : cells) out.push_back(c.Text);
  return out;
}

// label=value[/note][highlight] of each figure, for compact comparisons.
std::vector<std::string> figures(const Block& b) {
  std::vector<std::string> out;
  // Highlight is appended with no separator because a non-empty one brings its own leading space,
  // as in "Self-merges=9/75% of merges hl-cost".
  for (const auto& f : b.Figures) out.push_back(f.Label + "=" + f.Value + (f.Note ? "/" + *f.Note : "") + f.Highlight);
  return out;
}

TEST(ViewModel, TotalsAndCapping) {
  // Total is how many items the analysis found: Result::Found when it counted them; else the totals
  // key, but only for a list that reached the run's cap.
  struct Case {
    // rows is the number of items put in the result, which can be lower than the number the
    // analysis found; tracked is the figure expected on the "Files changed" card, checked apart
    // from the block's total.
    int rows;
    Summary summary;
    std::optional<int64_t> found;
    int64_t maxResults;
    int64_t total, tracked;
    bool capped;
    std::string hint;
  };
  // With no Found, 6 rows at a cap of 6 may have been cut, so the total is taken from the key:
  // 120. The same rows under a cap of 50 were not cut, and a cap of 0 does not count as reached,
  // so both give 6. A key of 4 cannot pull the total below the 6 rows present, and the text "120"
  // is not read as a number.
  const Case cases[] = {
      {6, {{"tracked_files", int64_t{120}}}, 120, 6, 120, 120, true, "Showing top 6 of 120"},
      // Changed files of other extensions count in tracked_files; none of the listed ones was cut.
      {6, {{"tracked_files", int64_t{120}}}, 6, 50, 6, 120, false, "6 item(s)"},
      {6, {{"tracked_files", int64_t{120}}}, std::nullopt, 6, 120, 120, true, "Showing top 6 of 120"},
      {6, {{"tracked_files", int64_t{120}}}, std::nullopt, 50, 6, 120, false, "6 item(s)"},
      {6, {{"tracked_files", int64_t{120}}}, std::nullopt, 0, 6, 120, false, "6 item(s)"},
      {6, {{"tracked_files", int64_t{6}}}, std::nullopt, 6, 6, 6, false, "6 item(s)"},
      {6, {{"tracked_files", int64_t{4}}}, std::nullopt, 6, 6, 4, false, "6 item(s)"},  // fewer than shown
      {6, {}, std::nullopt, 6, 6, 0, false, "6 item(s)"},                               // missing total never caps
      {6, {{"tracked_files", std::string("120")}}, std::nullopt, 6, 6, 0, false, "6 item(s)"},
      {1, {{"tracked_files", int64_t{1}}}, 1, 1, 1, 1, false, "1 item(s)"},
  };
  for (const auto& c : cases) {
    // Many cases share the hint "6 item(s)", so the cap is added to narrow down which one failed.
    SCOPED_TRACE(c.hint + " " + std::to_string(c.maxResults));
    Report r;
    r.Options.MaxResults = c.maxResults;
    r.Results["hotspots"] = Result{"hotspots", hotRows(c.rows), c.summary, 0};
    // Found is assigned separately because the initializer above does not give it a value; results
    // built without this step go through the fallback on the totals key.
    r.Results["hotspots"].Found = c.found;
    auto vm = build(r);
    const Block* b = vm.Find("hotspots");
    // An ASSERT rather than an EXPECT, because the lines below dereference b.
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->Ranked);
    EXPECT_EQ(b->Returned(), c.rows);
    EXPECT_EQ(b->Total, c.total);
    EXPECT_EQ(b->Capped(), c.capped);
    EXPECT_EQ(b->Hint(), c.hint);
    // The card follows tracked_files whatever the block's total is: in the second case the block
    // counts 6 while the card says 120.
    EXPECT_EQ(card(vm, "Files changed").first, std::to_string(c.tracked));
  }
  // A table shows for its rows, never for its total alone.
  Report none;
  // Five files are reported but there are no rows to list, so Find gives nullptr instead of a
  // block with an empty table.
  none.Results["hotspots"] = Result{"hotspots", hotRows(0), {{"tracked_files", int64_t{5}}}, 0};
  EXPECT_EQ(build(none).Find("hotspots"), nullptr);
}

TEST(ViewModel, EveryTableReadsItsOwnTotalInPageOrder) {
  Report r;
  r.Results["hotspots"] =
      Result{"hotspots", hotRows(2), Summary{{"tracked_files", int64_t{120}}, {"total_commits", int64_t{842}}}, 0};
  r.Results["complexity_churn"] = Result{"complexity_churn", std::vector<analyzer::ComplexityChurnItem>{{"a", 1, 2, 2}},
                                         Summary{{"files_considered", int64_t{11}}}, 0};
  r.Results["knowledge_silos"] = Result{"knowledge_silos", std::vector<analyzer::SiloItem>{{"a", "Ann", 9, 10, 0.9}},
                                        Summary{{"silos_found", int64_t{12}}}, 0};
  r.Results["dead_code"] = Result{"dead_code", std::vector<analyzer::DeadFileItem>{{"old.go", "2023-01-01"}},
                                  Summary{{"dead_total", 4.0}, {"tracked_files", int64_t{99}}}, 0};
  r.Results["temporal_coupling"] = Result{"temporal_coupling", std::vector<analyzer::CouplingItem>{{"a", "b", 3, 0.6}},
                                          Summary{{"pairs_above_threshold", int64_t{14}}}, 0};
  // A single record gets its block even when all its values are defaults, unlike a list, which
  // needs at least one row. Its total is 0 because it has no list to count.
  r.Results["merge_discipline"] = Result{"merge_discipline", analyzer::MergeDisciplineItem{}, {}, 0};
  r.Results["ai_governance"] = Result{"ai_governance", analyzer::AIGovernanceItem{}, {}, 0};
  // Hotspots has 2 rows against this cap of 1, so a list counts as having reached the cap when it
  // is at or above it, not just equal to it.
  r.Options.MaxResults = 1;  // every list reached the cap; the totals keys say how many were found
  auto vm = build(r);
  std::vector<std::pair<std::string, int64_t>> totals;
  for (const Block& b : vm.Blocks) totals.push_back({b.Id, b.Total});
  // Comparing the whole sequence checks order as well as totals. AI governance comes before merge
  // discipline although it was added after it, and although an alphabetical order would put it
  // first.
  EXPECT_EQ(totals, (std::vector<std::pair<std::string, int64_t>>{{"hotspots", 120},
                                                                  {"complexity-churn", 11},
                                                                  {"knowledge-silos", 12},
                                                                  {"dead-code", 4},  // a count stored as 4.0
                                                                  {"temporal-coupling", 14},
                                                                  {"ai-governance", 0},
                                                                  {"merge-discipline", 0}}));
  EXPECT_EQ(card(vm, "Total commits").first, "842");
  // The dead-code card counts the dead files among dead code's own tracked files, not among the
  // files the window changed (hotspots' tracked_files, 120).
  EXPECT_EQ(card(vm, "Dead code"), (std::pair<std::string, std::string>{"4", "of 99 files"}));
  // The two counts 9 and 10 share one cell as "9/10", and the ratio 0.9 becomes a percentage in
  // the next, so five item values fill four cells.
  EXPECT_EQ(texts(vm.Find("knowledge-silos")->Rows.at(0)), (std::vector<std::string>{"a", "Ann", "9/10", "90%"}));
  EXPECT_EQ(texts(vm.Find("dead-code")->Rows.at(0)), (std::vector<std::string>{"old.go", "2023-01-01"}));
}

// Each result here holds items of a type its analysis does not produce, or an empty list. No block
// can be drawn from them, yet the cards still take what they can from the summary.
TEST(ViewModel, ItemsOfAnotherKindStayEmptyButSummaryIsRead) {
  Report r;
  r.Results["hotspots"] =
      Result{"hotspots", std::vector<analyzer::DeadFileItem>{{"x", "y"}}, Summary{{"tracked_files", int64_t{7}}}, 0};
  r.Results["merge_discipline"] = Result{"merge_discipline", std::vector<analyzer::HotspotItem>{},
                                         Summary{{"discipline_signal", std::string("weak")}}, 0};
  // The signal is stored as a number on purpose: a value that is not text must read as an empty
  // signal, not be converted to "1".
  r.Results["ai_governance"] =
      Result{"ai_governance", analyzer::MergeDisciplineItem{}, Summary{{"governance_signal", int64_t{1}}}, 0};
  r.Results["velocity_trend"] = Result{"velocity_trend", std::vector<analyzer::VelocityTrendItem>{},
                                       Summary{{"trend_signal", std::string("healthy")}}, 0};
  auto vm = build(r);
  EXPECT_TRUE(vm.Blocks.empty());
  EXPECT_EQ(card(vm, "Files changed").first, "7");
  // The signal comes from the summary, but the merge count for the note would come from the
  // record, which is of the wrong type, so there is no note.
  EXPECT_EQ(card(vm, "Review discipline"), (std::pair<std::string, std::string>{"weak", "-"}));
  EXPECT_EQ(card(vm, "AI governance"), (std::pair<std::string, std::string>{"", "-"}));  // not a text
  // With no trend item the ratio falls back to zero, while the note still carries the trend signal
  // from the summary.
  EXPECT_EQ(card(vm, "Feature ratio"), (std::pair<std::string, std::string>{"0%", "healthy"}));
}

TEST(ViewModel, SingleRecordsAreCopied) {
  Report r;
  r.Results["merge_discipline"] = Result{"merge_discipline", analyzer::MergeDisciplineItem{12, 9, 0.75, 2, 0.2, 2.25},
                                         Summary{{"discipline_signal", std::string("weak")}}, 0};
  r.Results["ai_governance"] =
      Result{"ai_governance", analyzer::AIGovernanceItem{40, 10, 0.25, 4, 0.4, 3, {{"Claude", "p", 10}}},
             Summary{{"governance_signal", std::string("partial")}}, 0};
  r.Results["velocity_trend"] = Result{"velocity_trend", std::vector<analyzer::VelocityTrendItem>{{7, 10, 3, 0.35}},
                                       Summary{{"trend_signal", std::string("maintenance_heavy")}}, 0};
  auto vm = build(r);
  r.Results.clear();  // the view model owns its copies
  ASSERT_NE(vm.Find("merge-discipline"), nullptr);
  // Index 1 is the self-merge figure, after the total, so this reads the record's second value.
  EXPECT_EQ(vm.Find("merge-discipline")->Figures.at(1).Value, "9");
  const Block* ai = vm.Find("ai-governance");
  ASSERT_NE(ai, nullptr);
  ASSERT_TRUE(ai->Table);
  // The size is asserted first because the next line indexes the row without a bounds check.
  ASSERT_EQ(ai->Table->Rows.size(), 1u);
  EXPECT_EQ(ai->Table->Rows[0][0].Text, "Claude");
  // The signal is the last figure of the block and comes from the summary, not from the record;
  // its dot is derived from the same word.
  EXPECT_EQ(ai->Figures.back().Value, "partial");
  EXPECT_EQ(ai->Figures.back().Dot, "dot-warn");
  EXPECT_EQ(card(vm, "Review discipline"), (std::pair<std::string, std::string>{"weak", "12 merges"}));
  EXPECT_EQ(card(vm, "AI governance"), (std::pair<std::string, std::string>{"partial", "10 AI commits"}));
  EXPECT_EQ(card(vm, "Feature ratio"), (std::pair<std::string, std::string>{"35%", "maintenance_heavy"}));
}

TEST(ViewModel, EmptyReportGivesZeroValues) {
  analyzer::Report r;
  r.Options.PeriodEnd = "2025-06-30";
  std::vector<analyzer::Section> sections{{"Merge discipline", "b", "info"}};
  auto vm = buildViewModel(sections, "", "0.4.0", r);
  // An empty path is named like the current directory, so the page never has a blank repository
  // name here.
  EXPECT_EQ(vm.RepoName, ".");
  EXPECT_EQ(vm.CLIVersion, "0.4.0");
  EXPECT_EQ(vm.Options.PeriodEnd, "2025-06-30");
  ASSERT_EQ(vm.Narrative.size(), 1u);
  EXPECT_EQ(vm.Narrative[0].Section, sections[0]);
  EXPECT_TRUE(vm.Blocks.empty());
  // Every headline card is there, with zeros and muted dots.
  std::vector<std::string> cards;
  // The text is label=value/note/dot. "Feature ratio=0%//" therefore has a note that is present
  // but empty, whereas "Review discipline=/-/dot-muted" has no note at all. Only the two signal
  // cards carry a dot; the other four leave it empty.
  for (const auto& f : vm.Cards) cards.push_back(f.Label + "=" + f.Value + "/" + f.Note.value_or("-") + "/" + f.Dot);
  EXPECT_EQ(cards, (std::vector<std::string>{"Total commits=0/-/", "Files changed=0/in the window/",
                                             "Feature ratio=0%//", "Dead code=0/of 0 files/",
                                             "Review discipline=/-/dot-muted", "AI governance=/-/dot-muted"}));
}

TEST(ViewModel, RepoNameOfPaths) {
  struct Case {
    std::string path, name;
  };
  // Both slashes separate, in any mix, and trailing ones are dropped. A drive prefix is not part
  // of the name, so "C:repo" gives "repo". In these literals "\\" is one backslash, the result
  // when only a root is left: "///", "C:\" and the bare share \\server\share all give it. Markup
  // characters pass through unescaped.
  const Case cases[] = {
      {"C:\\work\\repo\\", "repo"},
      {"../proj", "proj"},
      {".", "."},
      {"", "."},
      {"/home/dev/acme", "acme"},
      {"/home/dev/acme///", "acme"},
      {"C:/work/mixed\\repo", "repo"},
      {"C:repo", "repo"},
      {"\\\\server\\share\\repo", "repo"},
      {"///", "\\"},
      {"\\", "\\"},
      {"C:\\", "\\"},
      {"\\\\server\\share", "\\"},
      {"repo", "repo"},
      {"a<b&c+d", "a<b&c+d"},
  };
  for (const auto& c : cases) EXPECT_EQ(repoNameOf(c.path), c.name) << "path " << c.path;
}

TEST(ViewModel, GeneratedAtIsLocalTimeToTheMinute) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so the 2 below is March, while the day of
  // the month counts from 1.
  t.tm_year = 2025 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  // With 59 seconds, rounding to the nearest minute would give 09:06; the expected 09:05 shows
  // that seconds are cut off.
  t.tm_sec = 59;
  // A negative value lets mktime work out whether daylight saving time applies on that date,
  // instead of forcing either answer.
  t.tm_isdst = -1;
  EXPECT_EQ(formatGeneratedAt(t), "2025-03-07 09:05");
  // mktime reads the fields as local time and the view model formats the instant as local time
  // again, so the expected text does not depend on the machine's time zone.
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&t));
  EXPECT_EQ(buildViewModel({}, "r", "0.4.0", analyzer::Report{}, when).GeneratedAt, "2025-03-07 09:05");
}

TEST(ViewModel, StatusDotOfEachSignalWord) {
  struct Case {
    std::string word, discipline, governance, severity;
  };
  // Each word belongs to one vocabulary only: "weak" costs in review discipline but is muted for
  // governance and severity. Matching is exact, so "Weak" and "clean " with its trailing space
  // fall back to the muted dot, as do the empty word and unknown ones.
  const Case cases[] = {
      {"exemplary", "dot-ok", "dot-muted", "dot-muted"}, {"adequate", "dot-warn", "dot-muted", "dot-muted"},
      {"weak", "dot-cost", "dot-muted", "dot-muted"},    {"solo", "dot-muted", "dot-muted", "dot-muted"},
      {"clean", "dot-muted", "dot-ok", "dot-muted"},     {"governed", "dot-muted", "dot-ok", "dot-muted"},
      {"partial", "dot-muted", "dot-warn", "dot-muted"}, {"uncontrolled", "dot-muted", "dot-cost", "dot-muted"},
      {"warning", "dot-muted", "dot-muted", "dot-warn"}, {"critical", "dot-muted", "dot-muted", "dot-cost"},
      {"info", "dot-muted", "dot-muted", "dot-muted"},   {"no_data", "dot-muted", "dot-muted", "dot-muted"},
      {"", "dot-muted", "dot-muted", "dot-muted"},       {"Weak", "dot-muted", "dot-muted", "dot-muted"},
      {"clean ", "dot-muted", "dot-muted", "dot-muted"}, {"Critical", "dot-muted", "dot-muted", "dot-muted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("word \"" + c.word + "\"");
    Report r;
    // The items are left empty because the card's dot depends on the summary word alone.
    r.Results["merge_discipline"] = Result{"merge_discipline", {}, Summary{{"discipline_signal", c.word}}, 0};
    r.Results["ai_governance"] = Result{"ai_governance", {}, Summary{{"governance_signal", c.word}}, 0};
    const auto vm = build(r);
    // The cards are walked directly because the card helper returns the value and note but not the
    // dot.
    for (const auto& f : vm.Cards) {
      if (f.Label == "Review discipline") {
        EXPECT_EQ(f.Dot, c.discipline);
      } else if (f.Label == "AI governance") {
        EXPECT_EQ(f.Dot, c.governance);
      }
    }
    EXPECT_EQ(severityDot(c.word), c.severity);
  }
}

TEST(ViewModel, SeveritiesCarryTheirDots) {
  auto vm = buildViewModel({{"A", "a", "critical"}, {"B", "b", "info"}}, "/x/repo", "0.4.0", Report{});
  ASSERT_EQ(vm.Narrative.size(), 2u);
  EXPECT_EQ(vm.Narrative[0].Dot, "dot-cost");
  EXPECT_EQ(vm.Narrative[1].Dot, "dot-muted");
  EXPECT_TRUE(vm.SummaryShown());
  // Without any section there is no narrative, and the summary is hidden.
  EXPECT_FALSE(build(Report{}).SummaryShown());
}

// The ratio is multiplied by 100 in floating point first, then rounded half to even: the digits
// differ from rounding the exact ratio (0.165 is 0.16500000000000000777 but 0.165 * 100 is 16.5).
TEST(ViewModel, PercentRoundsTheScaledFloat) {
  // Ties go to the even neighbour: 0.015 scales to 1.5 and gives 2, 0.625 scales to 62.5 and gives
  // 62, and -0.125 scales to -12.5 and gives -12. Ratios outside 0 to 1 are not clamped, so 2.5
  // prints as 250%.
  const std::pair<double, std::string> cases[] = {
      {0.165, "16%"}, {0.005, "0%"},    {0.015, "2%"},   {0.995, "100%"},  {0.625, "62%"},
      {0.125, "12%"}, {0.135, "14%"},   {0.5833, "58%"}, {0.1425, "14%"},  {0.0, "0%"},
      {1.0, "100%"},  {-0.125, "-12%"}, {2.5, "250%"},   {0.9999, "100%"},
  };
  for (const auto& [ratio, want] : cases) EXPECT_EQ(analyzer::FormatPercent(ratio, 0), want) << ratio;
  EXPECT_EQ(analyzer::FormatPercent(0.16666, 1), "16.7%");
  EXPECT_EQ(analyzer::FormatPercent(0.00125, 1), "0.1%");
}

TEST(ViewModel, HighlightOnlyAboveOneHalf) {
  // The comparison is strict, so exactly 0.5 gets no highlight, and NaN gets none because
  // comparing it with anything is false. The class comes back with a leading space, ready to be
  // appended to an existing class list.
  const std::pair<double, std::string> cases[] = {
      {0.5, ""}, {0.4999999, ""}, {0.5000000001, " hl-warn"}, {0.51, " hl-warn"}, {1.0, " hl-warn"},
      {0.0, ""}, {-1.0, ""},      {std::nan(""), ""},
  };
  for (const auto& [ratio, want] : cases) EXPECT_EQ(analyzer::HighlightAboveHalf(ratio, "hl-warn"), want) << ratio;
}

TEST(ViewModel, RowsAreRankedAndTheirFiguresPrinted) {
  Report r;
  r.Results["hotspots"] =
      Result{"hotspots", std::vector<analyzer::HotspotItem>{{"a", 3, 0.125}, {"b", 2, 0.135}, {"c", 1, 0.005}}, {}, 0};
  r.Results["complexity_churn"] =
      Result{"complexity_churn", std::vector<analyzer::ComplexityChurnItem>{{"a", 1, 2, 2}, {"b", 1, 1, 1}}, {}, 0};
  r.Results["knowledge_silos"] = Result{
      "knowledge_silos", std::vector<analyzer::SiloItem>{{"a", "Ann", 9, 10, 0.9}, {"b", "Bo", 33, 200, 0.165}}, {}, 0};
  r.Results["temporal_coupling"] =
      Result{"temporal_coupling", std::vector<analyzer::CouplingItem>{{"a", "b", 3, 0.625}, {"c", "d", 2, 1.0}}, {}, 0};
  auto vm = build(r);
  using Rows = std::vector<std::vector<std::string>>;
  // Takes a block id, not an analysis name, and the block must exist, since the result of Find is
  // dereferenced at once.
  auto rows = [&](std::string_view id) {
    Rows out;
    for (const auto& row : vm.Find(id)->Rows) out.push_back(texts(row));
    return out;
  };
  // These scores are rounded from the stored double without scaling first. 0.125 is an exact tie
  // and goes to the even 0.12, but 0.005 is stored slightly above its written value and gives
  // 0.01, where FormatPercent turns the same ratio into 0%.
  EXPECT_EQ(rows("hotspots"), (Rows{{"a", "3", "0.12"}, {"b", "2", "0.14"}, {"c", "1", "0.01"}}));
  EXPECT_EQ(rows("complexity-churn"), (Rows{{"a", "2", "1", "2"}, {"b", "1", "1", "1"}}));  // lines before churn
  // 33 of 200 is 0.165, which scales to 16.5 and rounds to the even 16%.
  EXPECT_EQ(rows("knowledge-silos"), (Rows{{"a", "Ann", "9/10", "90%"}, {"b", "Bo", "33/200", "16%"}}));
  EXPECT_EQ(rows("temporal-coupling"), (Rows{{"a", "b", "3", "0.62"}, {"c", "d", "2", "1.00"}}));
  std::vector<std::string> classes;
  for (const Cell& c : vm.Find("knowledge-silos")->Rows[0]) classes.push_back(c.Class);
  EXPECT_EQ(classes, (std::vector<std::string>{"path", "who", "num", "num"}));
}

TEST(ViewModel, SingleRecordsGetTheirFiguresAndHighlights) {
  struct Case {
    analyzer::MergeDisciplineItem merge;
    analyzer::AIGovernanceItem ai;
    std::vector<std::string> mergeFigures, aiFigures;
  };
  // The two cases place ratios on either side of one half: a self-merge ratio of 0.75 is
  // highlighted and 0.5 is not, and the AI shares swap roles between the cases. Reviewer diversity
  // is never highlighted here, even at 0.75. The averages round to one decimal: 2.25 is an exact
  // tie and gives 2.2, while 2.35 is stored slightly above and gives 2.4. Signal is empty because
  // no summary is given.
  const Case cases[] = {
      {{12, 9, 0.75, 2, 0.165, 2.25},
       {40, 30, 0.75, 4, 0.5, 3, {}},
       {"Total merges=12", "Self-merges=9/75% of merges hl-cost", "Unique reviewers=2/diversity 16%",
        "Avg commits / merge=2.2"},
       {"Total commits=40", "AI commits=30/75% of total hl-warn", "AI unreviewed=4/50% of AI commits", "Bot commits=3",
        "Signal="}},
      {{4, 2, 0.5, 3, 0.75, 2.35},
       {40, 4, 0.1, 3, 0.75, 0, {}},
       {"Total merges=4", "Self-merges=2/50% of merges", "Unique reviewers=3/diversity 75%", "Avg commits / merge=2.4"},
       {"Total commits=40", "AI commits=4/10% of total", "AI unreviewed=3/75% of AI commits hl-cost", "Bot commits=0",
        "Signal="}},
  };
  for (const auto& c : cases) {
    // The self-merge ratio differs between the two cases, 0.75 and 0.5, so it is enough to
    // identify the failing one.
    SCOPED_TRACE(c.merge.SelfMergeRatio);
    Report r;
    r.Results["merge_discipline"] = Result{"merge_discipline", c.merge, {}, 0};
    r.Results["ai_governance"] = Result{"ai_governance", c.ai, {}, 0};
    auto vm = build(r);
    ASSERT_TRUE(vm.Find("merge-discipline") && vm.Find("ai-governance"));
    EXPECT_EQ(figures(*vm.Find("merge-discipline")), c.mergeFigures);
    EXPECT_EQ(figures(*vm.Find("ai-governance")), c.aiFigures);
  }
}

TEST(ViewModel, SignatureTableShowsOnlyWithSignatures) {
  Report r;
  r.Results["ai_governance"] = Result{"ai_governance", analyzer::AIGovernanceItem{}, {}, 0};
  EXPECT_FALSE(build(r).Find("ai-governance")->Table);
  // As gives access to the record stored in the report, so the signature added here is seen by the
  // next build. The earlier view model was a temporary and plays no part.
  kestrova::testing::As<analyzer::AIGovernanceItem>(r.Results["ai_governance"].Items)
      .AISignatures.push_back({"Claude", "p", 1});
  EXPECT_TRUE(build(r).Find("ai-governance")->Table);
}

// Each picture sits in the block whose data it draws, and only there; the change map and the
// owners need the run's extra figures, the graph its pairs alone.
TEST(BuildViewModel, EachPictureSitsInTheBlockItDraws) {
  // Maps each block id to the markers of the pictures found in it, leaving out blocks without a
  // picture, so one map comparison also catches a picture in the wrong place.
  auto pictures = [](const Report& r) {
    std::map<std::string, std::string> out;
    for (const Block& b : build(r).Blocks) {
      // The kinds are recognised by an attribute in the block's markup. Matches are appended, so
      // two different pictures in one block give a joined string that equals no expected value.
      for (const char* kind : {"id=\"change-map\"", "id=\"ownership-chart\"", "class=\"graph-figure\""}) {
        if (b.Figure.find(kind) != std::string::npos) out[b.Id] += kind;
      }
      // Markup that matches none of the kinds is still recorded, so a new or renamed picture fails
      // the comparison instead of passing unnoticed.
      if (!b.Figure.empty() && !out.contains(b.Id)) out[b.Id] = "an unknown picture";
    }
    return out;
  };
  // Inside this namespace, testing resolves to kestrova::testing, the project's helpers, before
  // GoogleTest's global namespace of the same name.
  Report r = testing::fullReport(3);
  EXPECT_EQ(pictures(r), (std::map<std::string, std::string>{{"temporal-coupling", "class=\"graph-figure\""}}));
  // Adds the extra figures to the same report in place, so the second check differs from the first
  // only by that data: the graph stays and the other two pictures appear.
  testing::addFigureData(r);
  EXPECT_EQ(pictures(r), (std::map<std::string, std::string>{{"hotspots", "id=\"change-map\""},
                                                             {"knowledge-silos", "id=\"ownership-chart\""},
                                                             {"temporal-coupling", "class=\"graph-figure\""}}));
}

}  // namespace
}  // namespace kestrova::report
