/*
 * Tests reading a saved JSON report back and comparing it with another one. The first test takes
 * real reports from the program, reads them, writes them again and expects identical bytes, then
 * compares each report with itself. The others start from a small hand-built hotspot report, which
 * `HotspotReport` and `Hotspot` produce as text. From it they check how items are matched and
 * sorted into new, resolved, changed and unchanged, and which damaged or unknown input the reader
 * refuses, with what message.
 */
#include "analyzer/baseline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analyzer/analyses.h"
#include "platform/json.h"
#include "support/repo.h"

namespace kestrova::analyzer {
namespace {

using platform::Json;
using testing::Author;
using testing::RunBinary;
using testing::TestRepo;

// A history every analysis has something to say about: old files, hot files, one owner's files,
// files changed together, a merge, a bot and an AI co-author.
void Populate(TestRepo& repo) {
  const Author bob{"Bob", "bob@example.com"}, bot{"dependabot[bot]", "bot@example.com"};
  // At 500 days old and never touched again, these two are the old files of the history.
  repo.Write("old/one.py", "1\n");
  repo.Write("old/two.js", "2\n");
  repo.Commit("chore: start", {}, 500);
  // Four commits, 40 to 37 days old, change both files together. That makes them the hot files and
  // a pair that changes together.
  for (int i = 0; i < 4; ++i) {
    repo.CommitFiles({{"app/core.py", "v" + std::to_string(i) + "\n"}, {"app/core_test.py", std::to_string(i)}},
                     "feat: core " + std::to_string(i), {}, 40 - i);
  }
  repo.CommitFiles({{"web/page.ts", "x\n"}}, "fix: page\n\nCo-authored-by: Claude <noreply@anthropic.com>", bob, 20);
  repo.CommitFiles({{"deps.rb", "1\n"}}, "chore(deps): bump", bot, 15);
  // The topic commit is 10 days old and the merge 9, so the merge follows the work it brings in.
  // Bob makes both changes to web/page.ts, which leaves him its one author.
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFiles({{"web/page.ts", "y\n"}}, "fix: page again", bob, 10);
  repo.Git({"checkout", "-q", "main"});
  repo.Merge("topic", "Merge branch 'topic'", {}, 9);
}

// A report read back is the report: written again it is the same bytes, and compared with itself
// nothing moved. Every item type and summary value goes through the reader.
TEST(Baseline, ReportReadBackIsTheSameReport) {
  TestRepo repo;
  Populate(repo);
  // Three shapes of report: the default cap, no cap, and a cap of 1 on a narrowed scope.
  for (const std::vector<std::string>& flags : std::vector<std::vector<std::string>>{
           {}, {"--max-results", "0"}, {"--max-results", "1", "--ext", "py", "--path", "app"}}) {
    std::vector<std::string> args = {"analyze", repo.Path(), "--output", "json", "-q"};
    args.insert(args.end(), flags.begin(), flags.end());
    const auto run = RunBinary(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto read = ReadReport(run.out, "base.json");
    ASSERT_TRUE(read) << read.error().Message();
    // An analysis with nothing to list must still have its result in the report.
    EXPECT_EQ(read->Results.size(), Analyses().size());
    auto again = platform::EncodeJSON(ToJSON(*read), 4);
    ASSERT_TRUE(again);
    // The program ends its output with a newline that the encoder does not add. Comparing bytes
    // also catches a changed key order, indent or number format, which comparing parsed values
    // would miss.
    EXPECT_EQ(*again + "\n", run.out);

    const Comparison c = Compare(*read, *read, "base.json");
    // Same window, cap and scope: the one note possible is on lists the cap cut.
    for (const std::string& note : c.Notes) {
      EXPECT_THAT(note, ::testing::StartsWith("Lists cut by --max-results compare only the items they show"));
    }
    ASSERT_EQ(c.Analyses.size(), Analyses().size());
    for (const AnalysisChange& a : c.Analyses) {
      EXPECT_TRUE(a.Same()) << a.Of->Name;
      // These are the severities of the two sides, which must agree when both come from the same
      // report.
      EXPECT_EQ(a.Before, a.After) << a.Of->Name;
    }
  }
}

// A report of one hotspot list, as JSON, for comparisons made by hand.
std::string HotspotReport(const std::string& start, int64_t maxResults, const Json& items, int64_t commits) {
  // The window's end is fixed while its start and the cap are arguments, so a test can make two
  // reports differ in just those options. The "returned" figure follows the number of items given.
  Json doc = {{"options",
               {{"cost_per_dev_day_cents", 50000},
                {"file_extensions", {"py"}},
                {"max_results", maxResults},
                {"period_end", "2026-12-01"},
                {"period_start", start}}},
              {"results",
               {{"hotspots",
                 {{"name", "hotspots"},
                  {"items", items},
                  {"summary", {{"returned", items.size()}, {"total_commits", commits}, {"tracked_files", 9}}},
                  {"execution_ms", 1}}}}}};
  // `dump` without an indent writes no spaces, and the replacements in the last test search for
  // text in that form.
  return doc.dump();
}

Json Hotspot(const std::string& path, int64_t changes, double ratio) {
  return {{"filepath", path}, {"churn_count", changes}, {"churn_ratio", ratio}};
}

TEST(Baseline, ItemsAreMatchedByTheirFileAndFiguresCompareByValue) {
  const auto before = ReadReport(HotspotReport("2025-12-01", 50,
                                               Json::array({Hotspot("a.py", 9, 0.5), Hotspot("gone.py", 3, 0.25),
                                                            Hotspot("same.py", 2, 0.0), Hotspot("b.py", 2, 0.125)}),
                                               16),
                                 "b");
  // 0 and 0.0 are the same ratio; the files come in another order.
  const auto after = ReadReport(HotspotReport("2026-01-01", 0,
                                              Json::array({Hotspot("a.py", 9, 0.5), Hotspot("b.py", 4, 0.125),
                                                           Hotspot("fresh.py", 8, 0.5), Hotspot("same.py", 2, 0)}),
                                              16),
                                "a");
  ASSERT_TRUE(before && after);
  // Between the two reports gone.py leaves, fresh.py arrives and b.py goes from 2 changes to 4.
  // a.py and same.py keep their figures, which makes the 2 unchanged items.
  const Comparison c = Compare(*before, *after, "b");
  const AnalysisChange* h = c.Of("hotspots");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->New.size(), 1u);
  EXPECT_EQ(h->New[0]["filepath"], "fresh.py");
  ASSERT_EQ(h->Resolved.size(), 1u);
  EXPECT_EQ(h->Resolved[0]["filepath"], "gone.py");
  ASSERT_EQ(h->Changed.size(), 1u);
  EXPECT_EQ(h->Changed[0].Item["filepath"], "b.py");
  // b.py keeps its ratio of 0.125, so the changed count is the one figure listed.
  ASSERT_EQ(h->Changed[0].Figures.size(), 1u);
  EXPECT_EQ(h->Changed[0].Figures[0].Key, "churn_count");
  EXPECT_EQ(h->Changed[0].Figures[0].Before, SummaryValue(int64_t{2}));
  EXPECT_EQ(h->Changed[0].Figures[0].After, SummaryValue(int64_t{4}));
  EXPECT_EQ(h->Unchanged, 2);
  // The figures passed here match neither report. The state comes from looking up the file path,
  // so they have no effect on it.
  EXPECT_EQ(StateOf(*h, Hotspot("fresh.py", 1, 0)), "new");
  EXPECT_EQ(StateOf(*h, Hotspot("b.py", 1, 0)), "updated");
  EXPECT_EQ(StateOf(*h, Hotspot("a.py", 1, 0)), "unchanged");
  // Both the window and the cap differ, and the notes say how.
  ASSERT_EQ(c.Notes.size(), 2u);
  EXPECT_THAT(c.Notes[0], ::testing::HasSubstr("2025-12-01 to 2026-12-01; this run covers 2026-01-01 to 2026-12-01"));
  EXPECT_THAT(c.Notes[1], ::testing::HasSubstr("at most 50 items per analysis; this run lists every item"));
  // Severity: the top file changed 9 times both times.
  EXPECT_EQ(h->Before, h->After);
  EXPECT_FALSE(h->Worse());
}

TEST(Baseline, WhatIsNotAReportOfThisProgramIsRefused) {
  const std::string good = HotspotReport("2025-12-01", 50, Json::array({Hotspot("a.py", 9, 0.5)}), 16);
  // Each variant starts from the good report and makes one kind of change, so the message can be
  // traced to that change.
  Json newer = Json::parse(good);
  newer["format"] = 2;
  Json badItem = Json::parse(good);
  badItem["results"]["hotspots"]["items"][0]["churn_count"] = "nine";
  Json noField = Json::parse(good);
  noField["results"]["hotspots"]["items"][0].erase("churn_ratio");
  Json noWindow = Json::parse(good);
  noWindow["options"].erase("period_start");
  Json later = Json::parse(good);
  // Unknown fields and unknown analyses are accepted, even one whose "items" is not a list. This
  // report also has no "format" key, so the key may be absent.
  later["results"]["hotspots"]["items"][0]["added_later"] = true;
  later["results"]["an_analysis_added_later"] = Json::object({{"items", 1}});
  // The good report's text with a key added at the top, or with `from` replaced.
  auto with = [&good](const std::string& key, const std::string& value) {
    // Puts the new key in front by dropping the report's opening brace. Given "results", which the
    // report already has, it makes text with the same key twice, which a Json object could not
    // hold.
    return "{\"" + key + "\": " + value + ", " + good.substr(1);
  };
  // When the text to replace is not found, the result is not JSON and the case fails with a wrong
  // message. Returning the report unchanged would hide that the edit was never made.
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    return at == std::string::npos ? std::string("missing: ") + from : text.replace(at, from.size(), to);
  };
  // Each nested 100,000 deep: a copy of either exhausts the stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  deep += "1";
  // The innermost object closes at once and the others add a second key after the nested value, so
  // the reader meets more keys on its way out of the nesting too.
  for (int i = 0; i < 100000; ++i) deep += i == 0 ? "}" : ",\"b\":2}";
  const std::string deepList = "[" + std::string(100000, '[') + std::string(100000, ']') + "]";
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one.
  // A plain cast would turn it into -1, so the reader has to check the range first, and the format
  // message must show the number as it was written. 1.0 is refused as a format although it equals
  // 1, because it is not written as an integer.
  const Case cases[] = {
      {"", "baseline \"f\": not JSON: "},
      {"{\"options\": {", "baseline \"f\": not JSON: "},
      {"[]", "baseline \"f\": not a report of kestrova (analyze --output json writes one)"},
      {"{\"hotspots\": []}", "baseline \"f\": not a report of kestrova (analyze --output json writes one)"},
      {newer.dump(),
       "baseline \"f\": written in report format 2, newer than this version reads (1): use a newer kestrova, or "
       "make the baseline again with this one"},
      {badItem.dump(), "baseline \"f\": results.hotspots.items: churn_count: an integer is expected"},
      {noField.dump(), "baseline \"f\": results.hotspots.items: churn_ratio: missing"},
      {noWindow.dump(), "baseline \"f\": not a report of kestrova: options.period_start missing"},
      {later.dump(), ""},
      {with("format", "1"), ""},
      {with("format", "18446744073709551615"),
       "baseline \"f\": not a report of kestrova: \"format\" is 18446744073709551615, not a report format"},
      {with("format", "-1"), "baseline \"f\": not a report of kestrova: \"format\" is -1, not a report format"},
      {with("format", "0"), "baseline \"f\": not a report of kestrova: \"format\" is 0, not a report format"},
      {with("format", "1.0"), "baseline \"f\": not a report of kestrova: \"format\" is not a number"},
      {with("results", "{}"), "baseline \"f\": key \"results\" given twice"},
      {replaced("\"max_results\":50", "\"max_results\":1e400"),
       "baseline \"f\": [json.exception.out_of_range.406] number overflow parsing '1e400'"},
      {replaced("\"max_results\":50", "\"max_results\":18446744073709551615"),
       "baseline \"f\": not a report of kestrova: options.max_results is out of range"},
      {replaced("\"max_results\":50", "\"max_results\":50,\"paths\":" + deepList),
       "baseline \"f\": JSON nested deeper than 512 levels"},
      {with("deep", deep), "baseline \"f\": JSON nested deeper than 512 levels"},
  };
  // An empty expected error means the text must be accepted. Otherwise the message is matched by
  // its start, since the JSON library adds details of its own after some of them. Failure output
  // shows the first 200 characters, as the nested texts are hundreds of thousands long.
  for (const Case& c : cases) {
    auto r = ReadReport(c.text, "f");
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text.substr(0, 200) << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.text.substr(0, 200);
      EXPECT_THAT(r.error().Message(), ::testing::StartsWith(c.error)) << c.text.substr(0, 200);
    }
  }
}

}  // namespace
}  // namespace kestrova::analyzer
