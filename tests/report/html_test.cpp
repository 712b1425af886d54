/*
 * Tests of the HTML report: they build a report in memory, render it to one string and check that
 * string in two ways. Raw searches settle questions of escaping, whitespace and exact markup,
 * which decoding would hide. Structural checks parse the page into an element tree and find figure
 * cells by label, blocks by heading and status dots by class. Most cases start from a full fixture
 * report and change one or two fields through typed access to the result items. The rest cover the
 * font CSS, the Base64 encoder, template initialisation and the error returned when rendering
 * fails.
 */
#include "report/html.h"

#include <gtest/gtest.h>

#include "analyses/ai_governance/ai_governance.h"
#include "analyses/complexity_churn/complexity_churn.h"
#include "analyses/dead_code/dead_code.h"
#include "analyses/hotspots/hotspots.h"
#include "analyses/knowledge_silos/knowledge_silos.h"
#include "analyses/merge_discipline/merge_discipline.h"
#include "analyses/temporal_coupling/temporal_coupling.h"
#include "analyses/velocity_trend/velocity_trend.h"
#include "analyzer/analyses.h"
#include "html_probe.h"
#include "report/assets.h"
#include "report/fonts.h"
#include "report_fixture.h"
#include "support/results.h"

namespace kestrova::report {
namespace {

using testing::Document;
using testing::Element;
using testing::ParseHTML;

// Feeds the same report in twice: once through narrative::Build for the story sections and once
// directly for the figures and tables. A failed render is recorded as a non-fatal failure and
// gives an empty string, so the calling test runs on and its own checks fail too.
std::string render(const analyzer::Report& r, const std::string& path = "/work/acme") {
  auto page = RenderHTML(narrative::Build(r), path, "0.4.0", r);
  EXPECT_TRUE(page) << (page ? "" : page.error().Message());
  return page ? *page : std::string();
}

// Balanced markup is checked on each page that goes through here. The streamed errors.front() is
// evaluated only when the expectation fails, that is when the list has an entry, so an empty list
// is not a problem.
Document parse(const std::string& html) {
  Document d = ParseHTML(html);
  EXPECT_TRUE(d.errors.empty()) << d.errors.front();
  return d;
}

// The figure cell whose label is `label` inside `scope`.
const Element* cell(const Element& scope, std::string_view label) {
  // The match is on the whole decoded label, so the scope matters: "Total commits" is looked up
  // both among the key figures and in the AI governance block. The result points into the parsed
  // tree and must not outlive its Document.
  for (const auto* c : scope.ByClass("cell")) {
    const auto* l = c->FirstByClass("label");
    if (l != nullptr && l->Text() == label) return c;
  }
  return nullptr;
}

// Finds a block by the decoded text of the first h2 in a section. A null result is meaningful
// here: several tests use it to prove that a block was left out.
const Element* block(const Element& root, std::string_view title) {
  for (const auto* s : root.All("section")) {
    const auto* h = s->First("h2");
    if (h != nullptr && h->Text() == title) return s;
  }
  return nullptr;
}

// Reduces the first dot under an element to its colour class. An empty string means there is no
// dot at all, while "?" means a dot with none of the four known classes, so the two failures read
// differently in a test log.
std::string dotClass(const Element& e) {
  const auto* d = e.FirstByClass("dot");
  if (d == nullptr) return "";
  for (const char* c : {"dot-ok", "dot-warn", "dot-cost", "dot-muted"}) {
    if (d->HasClass(c)) return c;
  }
  return "?";
}

// Checks escaping in both directions. The name is what follows the last slash of the path; its raw
// form must not occur anywhere in the page, yet decoding the title, the h1 and the path must give
// back the exact input. The plus sign and both quotes are expected as numeric references (&#43;,
// &#34;, &#39;).
TEST(RenderHTML, EscapesRepositoryNameAndPath) {
  const std::string path = "/tmp/we<ird>&co+\"q'/na<me&+\"'";
  const std::string name = "na<me&+\"'";
  const std::string html = render(analyzer::Report{}, path);
  EXPECT_NE(html.find("<title>Kestrova Report — na&lt;me&amp;&#43;&#34;&#39;</title>"), std::string::npos);
  EXPECT_EQ(html.find(name), std::string::npos);
  auto doc = parse(html);
  EXPECT_EQ(doc.root->First("title")->Text(), "Kestrova Report — " + name);
  EXPECT_EQ(doc.root->First("h1")->Text(), name);
  EXPECT_EQ(doc.root->FirstByClass("repo-path")->Text(), path);
}

// The folder entry depends on Options.Paths: with no paths the word must be missing from the page,
// with two they are joined by a comma and a space and escaped. No period is set, which is why the
// expected window has nothing on either side of its arrow.
TEST(RenderHTML, FoldersOfTheRunAreNamedUnderTheWindow) {
  analyzer::Report r;
  EXPECT_EQ(render(r, "/tmp/repo").find("Folders"), std::string::npos);
  r.Options.Paths = {"svc/<api>", "lib"};
  const std::string html = render(r, "/tmp/repo");
  EXPECT_NE(
      html.find("<dt>Window:</dt><dd> → </dd></div>\n    <div><dt>Folders</dt><dd>svc/&lt;api&gt;, lib</dd></div>\n"),
      std::string::npos)
      << html.substr(html.find("<dl"), 400);
}

TEST(RenderHTML, EmptyReportKeepsHeaderAndSixCells) {
  analyzer::Report r;
  r.Options.PeriodStart = "2024-06-30";
  r.Options.PeriodEnd = "2025-06-30";
  // Totals without rows must not bring a table back.
  r.Results["hotspots"] = {"hotspots", std::vector<analyzer::HotspotItem>{}, {{"tracked_files", int64_t{120}}}, 0};
  // The two totals reappear below as key figures: 120 tracked files as "Files changed" and 3 as
  // "Dead code". Summaries thus feed the cells even when the item lists are empty.
  r.Results["dead_code"] = {"dead_code", std::vector<analyzer::DeadFileItem>{}, {{"dead_total", int64_t{3}}}, 0};
  auto doc = parse(render(r));
  EXPECT_TRUE(doc.root->All("table").empty());
  // Titles come from the list AnalysesBy returns rather than from a copy kept here, so the check
  // follows that list when it changes.
  for (const analyzer::Analysis* a : analyzer::AnalysesBy(&analyzer::Places::Block)) {
    EXPECT_EQ(block(*doc.root, a->PageTitle), nullptr) << a->PageTitle;
  }
  const auto* meta = doc.root->FirstByClass("meta");
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->Text(), doc.root->FirstByClass("meta")->Text());
  // Text() joins the text nodes with nothing in between, so a dt and its dd run together:
  // "Window:" is followed at once by the date, and "CLI" by "v0.4.0".
  EXPECT_NE(meta->Text().find("Window:2024-06-30 → 2025-06-30"), std::string::npos) << meta->Text();
  EXPECT_NE(meta->Text().find("CLIv0.4.0"), std::string::npos);

  const auto* kpis = doc.root->FirstByClass("kpis");
  ASSERT_NE(kpis, nullptr);
  EXPECT_EQ(kpis->Attr("aria-label"), "Key figures");
  // Fatal on purpose, as are the null checks before it: the lines below dereference what cell()
  // returns without testing it.
  ASSERT_EQ(kpis->ByClass("cell").size(), 6u);
  EXPECT_EQ(cell(*kpis, "Total commits")->FirstByClass("value")->Text(), "0");
  EXPECT_EQ(cell(*kpis, "Files changed")->FirstByClass("value")->Text(), "120");
  EXPECT_EQ(cell(*kpis, "Feature ratio")->FirstByClass("value")->Text(), "0%");
  EXPECT_EQ(cell(*kpis, "Dead code")->FirstByClass("value")->Text(), "3");
  // Out of dead code's own tracked files (none given here), not the 120 files the window changed.
  EXPECT_EQ(cell(*kpis, "Dead code")->FirstByClass("note")->Text(), "of 0 files");
  // No merge item: the cell stays, grey, without its note.
  const auto* review = cell(*kpis, "Review discipline");
  // With no discipline data the cell falls back to the muted dot. The missing note is tested as a
  // missing element, not as an empty one.
  EXPECT_EQ(dotClass(*review), "dot-muted");
  EXPECT_EQ(review->FirstByClass("note"), nullptr);
  EXPECT_EQ(cell(*kpis, "AI governance")->FirstByClass("note"), nullptr);
  // Only the merge-discipline fallback section remains in the narrative.
  ASSERT_EQ(doc.root->All("article").size(), 1u);
}

TEST(RenderHTML, TablesHintsAndRanks) {
  analyzer::Report r = testing::fullReport(6);
  // Hotspots: 6 rows of 120 -> capped. Complexity: 4 rows of 4 -> plain count.
  r.Results["complexity_churn"].Items = std::vector<analyzer::ComplexityChurnItem>(4, {"c.go", 2, 10, 20});
  // The total has to be changed together with the rows, because the hint compares the two: 4 rows
  // of 4 gives "4 item(s)", while 6 hotspot rows of 120 gives "Showing top 6 of 120" and the
  // capped style.
  r.Results["complexity_churn"].Summary = {{"files_considered", int64_t{4}}};
  auto doc = parse(render(r));

  const auto* hot = block(*doc.root, "Hotspots");
  ASSERT_NE(hot, nullptr);
  const auto* hint = hot->FirstByClass("hint");
  EXPECT_EQ(hint->Text(), "Showing top 6 of 120");
  EXPECT_TRUE(hint->HasClass("hint-capped"));
  EXPECT_EQ(dotClass(*hint), "dot-warn");
  EXPECT_EQ(hot->FirstByClass("lede")->Text(), "Files concentrating most of the change activity within the window.");
  // Starting from tbody keeps the header row out of the count. Ranks are printed from 1, so
  // rows[0] shows "1" and rows[5] shows "6"; column 3 holds the churn ratio with two decimals.
  auto rows = hot->First("tbody")->All("tr");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0]->All("td")[0]->Text(), "1");
  EXPECT_EQ(rows[5]->All("td")[0]->Text(), "6");
  EXPECT_EQ(rows[0]->All("td")[1]->Text(), "src/module_0/internal/handlers/file_0.go");
  EXPECT_EQ(rows[0]->All("td")[3]->Text(), "0.50");

  const auto* cc = block(*doc.root, "Complexity × Churn");
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(cc->FirstByClass("hint")->Text(), "4 item(s)");
  EXPECT_FALSE(cc->FirstByClass("hint")->HasClass("hint-capped"));
  EXPECT_EQ(cc->FirstByClass("lede")->Text(),
            "Files ranked by the product of line count and commit count — the classic \"big and hot\" debt signal.");

  std::vector<std::string> headers;
  for (const auto* th : block(*doc.root, "Knowledge silos")->All("th")) headers.push_back(th->Text());
  EXPECT_EQ(headers, (std::vector<std::string>{"#", "File", "Main contributor", "Owns", "Concentration"}));
  auto silo = block(*doc.root, "Knowledge silos")->First("tbody")->First("tr")->All("td");
  // Compared after decoding, so the angle brackets around the address are plain characters here
  // although the page must carry them escaped. The next two columns show the same share twice:
  // 9/10 as a fraction and 90% as the concentration.
  EXPECT_EQ(silo[2]->Text(), "Ada Lovelace <ada@example.org>");
  EXPECT_EQ(silo[3]->Text(), "9/10");
  EXPECT_EQ(silo[4]->Text(), "90%");
  EXPECT_EQ(block(*doc.root, "Knowledge silos")->FirstByClass("lede")->Text(),
            "Files where a single contributor owns more than 70% of the commits in the window.");
  EXPECT_NE(block(*doc.root, "Dead code candidates"), nullptr);
  EXPECT_NE(block(*doc.root, "Temporal coupling"), nullptr);

  // The block order on the page.
  std::vector<std::string> order;
  // All() walks in document order, so this list is the order a reader sees. It compares the
  // complete list, which means that a new block with an h2 in the full fixture must be added here
  // at its right position.
  for (const auto* h : doc.root->All("h2")) order.push_back(h->Text());
  EXPECT_EQ(order, (std::vector<std::string>{"Executive summary", "Hotspots", "Complexity × Churn", "Knowledge silos",
                                             "Dead code candidates", "Temporal coupling", "AI governance",
                                             "Merge discipline"}));
}

// Pins how ties are rounded. 0.125 is exact in binary, so 12.5% and 0.125 are true halfway values;
// they go to the even digit and print as "12%" and "0.12", where rounding halves up would give
// "13%" and "0.13".
TEST(RenderHTML, NumberFormats) {
  analyzer::Report r = testing::fullReport(1);
  // Items can hold a different type for each analysis, so As must name the one that belongs to the
  // key. The assignment goes through it into the report that is rendered below.
  kestrova::testing::As<std::vector<analyzer::VelocityTrendItem>>(r.Results["velocity_trend"].Items)[0].FeatRatio =
      0.125;
  kestrova::testing::As<std::vector<analyzer::HotspotItem>>(r.Results["hotspots"].Items)[0].ChurnRatio = 0.125;
  auto doc = parse(render(r));
  EXPECT_EQ(cell(*doc.root->FirstByClass("kpis"), "Feature ratio")->FirstByClass("value")->Text(), "12%");
  EXPECT_EQ(cell(*doc.root->FirstByClass("kpis"), "Feature ratio")->FirstByClass("note")->Text(), "maintenance_heavy");
  // Index 3 counts cells over the whole tbody; it is the ratio column only because the fixture was
  // built with a single row.
  EXPECT_EQ(block(*doc.root, "Hotspots")->First("tbody")->All("td")[3]->Text(), "0.12");
  const auto* merge = block(*doc.root, "Merge discipline");
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(cell(*merge, "Avg commits / merge")->FirstByClass("value")->Text(), "2.2");
  EXPECT_EQ(cell(*merge, "Self-merges")->FirstByClass("note")->Text(), "62% of merges");  // 62.5 -> 62
  EXPECT_EQ(cell(*merge, "Unique reviewers")->FirstByClass("note")->Text(), "diversity 31%");
}

// The threshold is strict: a ratio of exactly 0.5 stays plain and 0.51 is marked. Each pass sets
// all three ratios to the same value, so one render covers the three highlighted cells.
TEST(RenderHTML, HighlightsAboveOneHalfOnly) {
  struct Case {
    double ratio;
    bool highlighted;
  };
  for (const auto& c : {Case{0.5, false}, Case{0.51, true}}) {
    SCOPED_TRACE(c.ratio);
    analyzer::Report r = testing::fullReport(1);
    auto& ai = kestrova::testing::As<analyzer::AIGovernanceItem>(r.Results["ai_governance"].Items);
    ai.AICommitRatio = c.ratio;
    ai.AIUnreviewedRatio = c.ratio;
    kestrova::testing::As<analyzer::MergeDisciplineItem>(r.Results["merge_discipline"].Items).SelfMergeRatio = c.ratio;
    auto doc = parse(render(r));
    const auto* aiBlock = block(*doc.root, "AI governance");
    const auto* mergeBlock = block(*doc.root, "Merge discipline");
    ASSERT_TRUE(aiBlock && mergeBlock);
    // The classes differ by figure: the share of AI commits gets hl-warn, while unreviewed AI
    // commits and self-merges get hl-cost.
    EXPECT_EQ(cell(*aiBlock, "AI commits")->FirstByClass("value")->HasClass("hl-warn"), c.highlighted);
    EXPECT_EQ(cell(*aiBlock, "AI unreviewed")->FirstByClass("value")->HasClass("hl-cost"), c.highlighted);
    EXPECT_EQ(cell(*mergeBlock, "Self-merges")->FirstByClass("value")->HasClass("hl-cost"), c.highlighted);
    // Compares the entire class attribute instead of using HasClass, so an extra class or a stray
    // space on a figure without a threshold would fail.
    EXPECT_EQ(cell(*aiBlock, "Total commits")->FirstByClass("value")->Attr("class"), "value");
  }
}

TEST(RenderHTML, StatusDots) {
  struct Case {
    std::string discipline, governance, disciplineDot, governanceDot;
  };
  // Each row pairs one discipline signal with one governance signal and gives the dot expected for
  // each. The scales are separate: "solo" and "no_data" are muted rather than bad, and an empty
  // signal is treated like no data.
  const Case cases[] = {
      {"exemplary", "clean", "dot-ok", "dot-ok"},       {"adequate", "governed", "dot-warn", "dot-ok"},
      {"weak", "partial", "dot-cost", "dot-warn"},      {"solo", "uncontrolled", "dot-muted", "dot-cost"},
      {"no_data", "no_data", "dot-muted", "dot-muted"}, {"", "", "dot-muted", "dot-muted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.discipline + "/" + c.governance);
    analyzer::Report r = testing::fullReport(1);
    // Only the summary strings change; the items from the fixture stay in place, which is what
    // keeps both blocks on the page even for the empty signals.
    r.Results["merge_discipline"].Summary["discipline_signal"] = c.discipline;
    r.Results["ai_governance"].Summary["governance_signal"] = c.governance;
    auto doc = parse(render(r));
    const auto* kpis = doc.root->FirstByClass("kpis");
    EXPECT_EQ(dotClass(*cell(*kpis, "Review discipline")), c.disciplineDot);
    EXPECT_EQ(dotClass(*cell(*kpis, "AI governance")), c.governanceDot);
    // The governance signal is shown twice, among the key figures and in its own block, and both
    // places must agree on the dot.
    EXPECT_EQ(dotClass(*cell(*block(*doc.root, "AI governance"), "Signal")), c.governanceDot);
    EXPECT_EQ(cell(*kpis, "Review discipline")->FirstByClass("value")->Text(), c.discipline);
    // Blocks depend on the items, never on the signals.
    EXPECT_NE(block(*doc.root, "Merge discipline"), nullptr);
    EXPECT_NE(block(*doc.root, "AI governance"), nullptr);
  }
}

TEST(RenderHTML, NarrativeArticlesCarrySeverity) {
  // Sections are passed in directly, so severities can be chosen freely. The unknown "odd" must
  // still be printed as the label but gets the muted dot, the same as "info". The body "b1 <x>"
  // comes back whole from the parser only if it was escaped.
  const std::vector<narrative::Section> sections{
      {"One", "b1 <x>", "info"}, {"Two", "b2", "warning"}, {"Three", "b3", "critical"}, {"Four", "b4", "odd"}};
  auto page = RenderHTML(sections, "r", "0.4.0", analyzer::Report{});
  ASSERT_TRUE(page);
  auto doc = parse(*page);
  auto articles = doc.root->All("article");
  ASSERT_EQ(articles.size(), 4u);
  const char* dots[] = {"dot-muted", "dot-warn", "dot-cost", "dot-muted"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(articles[i]->First("h3")->Text(), sections[i].Title);
    EXPECT_EQ(articles[i]->FirstByClass("severity")->Text(), sections[i].Severity);
    EXPECT_EQ(articles[i]->First("p")->Text(), sections[i].Body);
    EXPECT_EQ(dotClass(*articles[i]), dots[i]);
    EXPECT_EQ(articles[i]->FirstByClass("dot")->Attr("aria-hidden"), "true");
  }
  auto none = RenderHTML({}, "r", "0.4.0", analyzer::Report{});
  ASSERT_TRUE(none);
  // Without sections the heading has to go as well, not just the articles. The parsed document is
  // a temporary that lives to the end of this expression, so the pointer is compared at once and
  // not kept.
  EXPECT_EQ(block(*parse(*none).root, "Executive summary"), nullptr);
}

TEST(RenderHTML, AISignatureTable) {
  analyzer::Report r = testing::fullReport(1);
  auto doc = parse(render(r));
  const auto* ai = block(*doc.root, "AI governance");
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(cell(*ai, "AI commits")->FirstByClass("note")->Text(), "14% of total");
  EXPECT_EQ(cell(*ai, "AI unreviewed")->FirstByClass("note")->Text(), "58% of AI commits");
  // Both signature rows are expected, and the second is checked column by column: the tool name in
  // a strong element, its pattern as written, and its count.
  auto rows = ai->First("tbody")->All("tr");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]->All("td")[0]->Text(), "GitHub Copilot");
  EXPECT_NE(rows[1]->All("td")[0]->First("strong"), nullptr);
  EXPECT_EQ(rows[1]->All("td")[1]->Text(), "(?i)copilot");
  EXPECT_EQ(rows[1]->All("td")[2]->Text(), "40");

  // Clearing the signatures must remove the table but not the block: the next line calls First on
  // the block itself, so the block has to be there.
  kestrova::testing::As<analyzer::AIGovernanceItem>(r.Results["ai_governance"].Items).AISignatures.clear();
  EXPECT_EQ(block(*parse(render(r)).root, "AI governance")->First("table"), nullptr);
}

TEST(RenderHTML, SelfContained) {
  const std::string html = render(testing::fullReport(3));
  // Plain substring searches over the whole page, including the script, the styles and the texts
  // from the report. Fixture data that contained one of these strings, such as a web address,
  // would fail the test too.
  for (const char* banned : {"<img", "<link", "<iframe", "@import", "http:", "https:", "src=", "href=", "fetch(",
                             "XMLHttpRequest", "import("}) {
    EXPECT_EQ(html.find(banned), std::string::npos) << banned;
  }
  // One script, inline, and a policy that lets the browser load nothing else.
  const size_t script = html.find("<script");
  ASSERT_NE(script, std::string::npos);
  // Eight characters are compared, up to and including the closing bracket, so a script tag with
  // any attribute fails. The next check looks for a second script after this one.
  EXPECT_EQ(html.compare(script, 8, "<script>"), 0);
  EXPECT_EQ(html.find("<script", script + 1), std::string::npos);
  EXPECT_NE(html.find("<meta http-equiv=\"content-security-policy\" content=\"default-src 'none'; "),
            std::string::npos);
  // Every url( in the page is inline data.
  for (size_t p = html.find("url("); p != std::string::npos; p = html.find("url(", p + 1)) {
    // The 14 characters are the length of "url(data:font/", so an inline image would be refused as
    // well as an outside address. The search resumes one character further on, which ensures that
    // the loop ends.
    EXPECT_EQ(html.compare(p, 14, "url(data:font/"), 0) << html.substr(p, 40);
  }
  auto doc = parse(html);
  EXPECT_EQ(doc.root->First("html")->Attr("lang"), "en");
  EXPECT_NE(html.find("<meta charset=\"UTF-8\">"), std::string::npos);
  EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"), std::string::npos);
  EXPECT_EQ(doc.root->All("style").size(), 1u);
  EXPECT_TRUE(doc.root->First("footer")->First("p")->Text().starts_with("Generated by Kestrova CLI · "));
}

// Builds the expected CSS from the embedded font files and compares it as one string, so order,
// spacing and the newline after each rule all count.
TEST(FontFaces, FourLinesInOrderWithTheEmbeddedBytes) {
  auto css = buildFontFaceCSS();
  ASSERT_TRUE(css) << css.error().Message();
  struct Face {
    const char* family;
    int weight;
    const char* file;
  };
  // The order of this array is part of the expectation: faces are appended as listed, and a swap
  // of two entries would fail the comparison even though a browser would accept either order.
  const Face faces[] = {{"IBM Plex Sans", 400, "IBMPlexSans-Regular-Latin1.woff2"},
                        {"IBM Plex Sans", 600, "IBMPlexSans-SemiBold-Latin1.woff2"},
                        {"IBM Plex Mono", 400, "IBMPlexMono-Regular-Latin1.woff2"},
                        {"IBM Plex Mono", 500, "IBMPlexMono-Medium-Latin1.woff2"}};
  std::string want;
  for (const auto& f : faces) {
    auto bytes = assets::Find(f.file);
    ASSERT_TRUE(bytes) << f.file;
    want += std::string("@font-face{font-family:'") + f.family +
            "';font-style:normal;font-weight:" + std::to_string(f.weight) +
            ";font-display:swap;src:url(data:font/woff2;base64," + Base64(*bytes) + ") format('woff2');}\n";
  }
  EXPECT_EQ(*css, want);
  // And the page's style element starts with exactly these lines.
  auto page = RenderHTML({}, "r", "0.4.0", analyzer::Report{});
  ASSERT_TRUE(page);
  auto doc = parse(*page);
  // The parser keeps the text of a style element raw, so the quotes in the CSS can be compared
  // directly. A prefix check is used because the page's own styles follow the font rules.
  EXPECT_TRUE(doc.root->First("style")->Text().starts_with(want));
}

TEST(FontFaces, Base64Vectors) {
  // Lengths 0 to 6 cover each remainder modulo 3: one byte left over gives "==", two give "=",
  // none gives no padding. The last case passes its length so that the zero byte is kept: ff fe 00
  // splits into the 6-bit values 63, 63, 56 and 0, which gives "//4A" and shows that high bytes
  // are not sign-extended.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64(in), out) << in;
}

TEST(RenderHTML, RenderFailureIsWrapped) {
  // The template parses without error and can fail only while rendering: the tag is an ordinary
  // variable, but the value bound to it is a lambda that takes a renderer, which the mustache
  // library refuses there.
  auto page = Template::Parse("standalone", "<p>{{oops}}</p>", {});
  ASSERT_TRUE(page) << page.error().Message();
  mustache::data shared;
  shared["oops"] = mustache::lambda2{[](const std::string&, const mustache::renderer&) { return std::string(); }};
  auto out = renderWith(*page, shared, ViewModel{});
  ASSERT_FALSE(out);
  const std::string cause = "template: standalone: Lambda with render argument is not allowed for regular variables";
  // The outer message is a prefix plus the text of the cause, and the cause stays reachable as an
  // error of its own, so callers can report either one.
  EXPECT_EQ(out.error().Message(), "render standalone template: " + cause);
  ASSERT_NE(out.error().Cause(), nullptr);
  EXPECT_EQ(out.error().Cause()->Message(), cause);
}

// Texts from the repository reach the page escaped in every place they are printed, and never
// change the page around them.
TEST(RenderHTML, HostileTextsAreEscapedWherePrinted) {
  struct Case {
    std::string in, out;
  };
  // Input and expected output pairs. Text that looks like template tags must come out as text, not
  // be expanded again. The NUL case passes its length, or the literal would end before that byte.
  // In the "bad" case e2 82 is the start of an unfinished three-byte sequence, so each byte is
  // shown as an escape. Accents, East Asian text and a joined emoji pass unchanged, and a string
  // of spaces is not trimmed.
  const Case cases[] = {
      {"a<b>&c\"d'e+f", "a&lt;b&gt;&amp;c&#34;d&#39;e&#43;f"},
      // No '/' here: the title shows the last path element only.
      {"{{repo_name}} {{{x}}} {{#rows}} {{^rows}} {{> ranked_table_head}} {{! c }}",
       "{{repo_name}} {{{x}}} {{#rows}} {{^rows}} {{&gt; ranked_table_head}} {{! c }}"},
      // Controls, bidirectional controls and bytes that are not UTF-8 are shown, never raw.
      {"l1\nl2\r\n", "l1\\nl2\\r\\n"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"bad\xff\xfe\xe2\x82", "bad\\xff\\xfe\\xe2\\x82"},
      {"\x1b]0;x\a\x1b[2J\u009b\u202Egnp.exe\u2066", "\\x1b]0;x\\x07\\x1b[2J\\u009b\\u202egnp.exe\\u2066"},
      {"caf\u00e9 \u6771\u4eac \U0001F468\u200D\U0001F469", "caf\u00e9 \u6771\u4eac \U0001F468\u200D\U0001F469"},
      {"   ", "   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    analyzer::Report r = testing::fullReport(2);
    // From here the same hostile text is put into one field per table and into the signal and the
    // period. Row index 1 is used for hotspots, which is why the expected markup below has rank 2.
    kestrova::testing::As<std::vector<analyzer::HotspotItem>>(r.Results["hotspots"].Items)[1].Filepath = c.in;
    kestrova::testing::As<std::vector<analyzer::SiloItem>>(r.Results["knowledge_silos"].Items)[0].MainContributor =
        c.in;
    kestrova::testing::As<std::vector<analyzer::DeadFileItem>>(r.Results["dead_code"].Items)[0].LastModifiedAt = c.in;
    kestrova::testing::As<std::vector<analyzer::CouplingItem>>(r.Results["temporal_coupling"].Items)[1].FileB = c.in;
    kestrova::testing::As<analyzer::AIGovernanceItem>(r.Results["ai_governance"].Items).AISignatures[0].Pattern = c.in;
    r.Results["merge_discipline"].Summary["discipline_signal"] = c.in;
    r.Options.PeriodEnd = c.in;
    // The text also serves as title, body and severity of the one section, as the last path
    // element and as the version. As a severity it is unknown, hence the muted dot expected in
    // front of it.
    auto page = RenderHTML({{c.in, c.in, c.in}}, "/r/" + c.in, c.in, r);
    ASSERT_TRUE(page) << page.error().Message();
    const std::string& html = *page;
    // Each entry includes the neighbouring markup, so a match proves which place printed the text.
    // A bare search for the escaped text would succeed if just one of them were right.
    for (const std::string& want : {
             "<title>Kestrova Report — " + c.out + "</title>",
             "<p class=\"repo-path\">/r/" + c.out + "</p>",
             "<dd>2024-06-30 → " + c.out + "</dd>",
             "<dd>v" + c.out + "</dd>",
             "<span>" + c.out + "</span>",
             "<h3 class=\"story-title\">" + c.out + "</h3>",
             "<span class=\"dot dot-muted\" aria-hidden=\"true\"></span>" + c.out + "</span>",
             "<p class=\"story-body\">" + c.out + "</p>",
             "<td class=\"rank\">2</td><td class=\"path\">" + c.out + "</td><td class=\"num\">59</td>",
             "<td class=\"who\">" + c.out + "</td><td class=\"num\">9/10</td>",
             "<td class=\"num\">" + c.out + "</td></tr>",
             "<td class=\"path\">" + c.out + "</td><td class=\"num\">11</td>",
             "<td class=\"pattern\">" + c.out + "</td><td class=\"num\">80</td>",
         }) {
      EXPECT_NE(html.find(want), std::string::npos) << want;
    }
    auto doc = ParseHTML(html);
    EXPECT_TRUE(doc.errors.empty());
    // Five ranked tables and the signatures: a head row and two item rows each.
    EXPECT_EQ(doc.root->All("tr").size(), 6u * 3u);
  }
}

// Knowledge that has left follows the knowledge silos as three ranked tables, names escaped, the
// capped list saying so; a run without it shows none of them.
TEST(RenderHTML, FormerContributorsFollowTheSilos) {
  analyzer::Report r = testing::fullReport(2);
  EXPECT_EQ(render(r).find("former-contributors"), std::string::npos);
  testing::addFormerContributors(r, "a<b>");
  const std::string html = render(r);
  const Document doc = parse(html);
  std::vector<std::string> ids;
  for (const auto* s : doc.root->All("section")) ids.push_back(s->Attr("id"));
  const auto silos = std::ranges::find(ids, "knowledge-silos");
  ASSERT_NE(silos, ids.end());
  // Guards the iterator range below: the silos section and three more must exist before silos + 4
  // may be formed.
  ASSERT_GE(ids.end() - silos, 4);
  EXPECT_EQ(std::vector<std::string>(silos + 1, silos + 4),
            (std::vector<std::string>{"former-contributors", "former-contributors-files", "if-they-left"}));
  const Element* owners = block(*doc.root, "Knowledge that has left");
  ASSERT_NE(owners, nullptr);
  EXPECT_EQ(owners->FirstByClass("hint")->Text(), "Showing top 1 of 3");
  // Searched in the raw page so that the escaped name is seen as written; the same name has to be
  // escaped again in the table of files.
  EXPECT_NE(html.find("<td class=\"rank\">1</td><td class=\"who\">a&lt;b&gt;</td><td class=\"num\">2023-11-02</td>"
                      "<td class=\"num\">2</td><td class=\"num\">600</td><td class=\"num\">15.0%</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<td class=\"path\">lib/legacy/parser.rb</td><td class=\"who\">a&lt;b&gt;</td><td "
                      "class=\"num\">7/9</td><td class=\"num\">450</td>"),
            std::string::npos);
  const Element* left = block(*doc.root, "If they left");
  ASSERT_NE(left, nullptr);
  EXPECT_NE(left->Text().find("none has 20%"), std::string::npos);
}

// Every block is one blank line after the one before it, whether or not the blocks between are there.
TEST(RenderHTML, AbsentBlocksLeaveNoLines) {
  analyzer::Report full = testing::fullReport(2);
  analyzer::Report some = full;
  // Two ways for a block to be absent are mixed: a result that is missing altogether, and one that
  // is present with an empty item list.
  some.Results.erase("complexity_churn");
  some.Results.erase("ai_governance");
  kestrova::testing::As<std::vector<analyzer::DeadFileItem>>(some.Results["dead_code"].Items).clear();
  struct Case {
    const char* name;
    analyzer::Report report;
    std::vector<narrative::Section> sections;
    size_t blocks;
  };
  // The last number is the count of blocks expected. The full report has eight, the executive
  // summary and seven analyses; "some" loses complexity, AI governance and dead code, and the
  // summary too because it gets no sections, which leaves four.
  const Case cases[] = {
      {"empty", analyzer::Report{}, {}, 0},
      {"narrative only", analyzer::Report{}, {{"T", "b", "info"}}, 1},
      {"full", full, narrative::Build(full), 8},
      {"some", some, {}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = RenderHTML(c.sections, "/r", "0.4.0", c.report);
    ASSERT_TRUE(page) << page.error().Message();
    // Three newlines in a row would be two blank lines, the usual trace of a skipped block. The
    // next check catches spaces left at the end of a line.
    EXPECT_EQ(page->find("\n\n\n"), std::string::npos);
    EXPECT_EQ(page->find(" \n"), std::string::npos);
    size_t blocks = 0;
    for (size_t at = page->find("<section class=\"block\""); at != std::string::npos;
         at = page->find("<section class=\"block\"", at + 1)) {
      // The twelve characters before a block are a closing section tag (10) and two newlines. This
      // holds for the first block as well, so some other section must come before it.
      EXPECT_EQ(page->compare(at - 12, 12, "</section>\n\n"), 0) << page->substr(at - 40, 60);
      ++blocks;
    }
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_NE(page->find("</section>\n\n<footer class=\"footer\">"), std::string::npos);
    EXPECT_TRUE(page->ends_with("</main>\n</body>\n</html>\n"));
  }
}

// The fixed wording of the tables is page text, not data: its quotes stay as written.
TEST(RenderHTML, TableWordingIsPrintedAsWritten) {
  // The raw page is searched because a parsed one would hide the difference: &#34; and a plain
  // quote decode to the same text.
  const std::string html = render(testing::fullReport(1));
  EXPECT_NE(html.find("<p class=\"lede\">Files ranked by the product of line count and commit count — the classic "
                      "\"big and hot\" debt signal.</p>"),
            std::string::npos);
  EXPECT_NE(html.find("<h2 class=\"block-title\">Complexity × Churn</h2>"), std::string::npos);
}

// Calls Init apart from any report, so a failure here points to the set-up and not to report data.
TEST(RenderHTML, InitSucceedsWithTheEmbeddedTemplate) {
  EXPECT_TRUE(Init());
}

}  // namespace
}  // namespace kestrova::report
