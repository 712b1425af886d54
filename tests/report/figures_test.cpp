/*
 * Feeds hand-built data to the figure functions, parses the HTML they return and measures the SVG
 * that comes out, so that the checks concern geometry and visible text rather than exact markup.
 * Small helpers turn attributes back into numbers and boxes, and expectInsideViewBox applies one
 * boundary rule to whichever drawing it is given. Where a figure comes as two drawings, a wide one
 * and a phone one, the tests loop over both, since each has its own layout. The layout routine
 * Squarify is also tested directly, without SVG in between. The tests share helpers and input
 * builders but no changing state, so their order does not matter.
 */
#include "report/figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "html_probe.h"
#include "platform/json.h"
#include "report/svg.h"
#include "report_fixture.h"

namespace kestrova::report {
namespace {

using testing::Element;
using testing::ParseHTML;

// A rectangle as the SVG writes it.
struct Box {
  // Opposite corners rather than origin and size, so that overlap and containment are plain
  // comparisons. SVG's y axis points down, so y0 is the top edge.
  double x0, y0, x1, y1;
  double Area() const { return (x1 - x0) * (y1 - y0); }
};

// The shared width is the smaller right edge minus the larger left edge, and the height likewise.
// Both must be positive before multiplying: boxes apart by 10 on both axes give -10 * -10 = 100,
// which would look like an overlap. Boxes that merely touch give 0.
double overlap(const Box& a, const Box& b) {
  const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 0 && h > 0 ? w * h : 0;
}

// std::stod throws when the text does not start with a number, so a malformed attribute fails the
// running test instead of being read as 0.
double num(const Element& e, std::string_view attr) {
  return std::stod(e.Attr(attr));
}

Box boxOf(const Element& rect) {
  const double x = num(rect, "x"), y = num(rect, "y");
  return {x, y, x + num(rect, "width"), y + num(rect, "height")};
}

// The viewBox's width and height.
std::pair<double, double> viewBox(const Element& svg) {
  // The name is asked for in lower case, as the parsed document holds it, although SVG spells it
  // viewBox.
  std::istringstream in(svg.Attr("viewbox"));
  // Numbers that cannot be read end up as 0, so a missing viewBox gives a width of 0, which
  // expectInsideViewBox rejects.
  double x = 0, y = 0, w = 0, h = 0;
  in >> x >> y >> w >> h;
  // The origin is read only to get past it; the boundary checks take it to be 0,0.
  return {w, h};
}

// Every shape and every text of the drawing inside its viewBox; a text's width is estimated for
// the monospaced face (0.6 em a character), as the drawings place it.
void expectInsideViewBox(const Element& svg, const std::string& what) {
  // A failed ASSERT in this helper returns from the helper only, and the calling test goes on.
  const auto [w, h] = viewBox(svg);
  ASSERT_GT(w, 0) << what;
  // In viewBox units: room for small rounding differences in the written coordinates.
  constexpr double kSlack = 0.05;
  for (const Element* e : svg.All()) {
    const std::string where = what + " <" + e->tag + "> " + e->Attr("class");
    if (e->tag == "rect") {
      const Box b = boxOf(*e);
      EXPECT_GE(b.x0, -kSlack) << where;
      EXPECT_GE(b.y0, -kSlack) << where;
      EXPECT_LE(b.x1, w + kSlack) << where;
      EXPECT_LE(b.y1, h + kSlack) << where;
    } else if (e->tag == "circle") {
      const double r = num(*e, "r");
      EXPECT_GE(num(*e, "cx") - r, -kSlack) << where;
      EXPECT_LE(num(*e, "cx") + r, w + kSlack) << where;
      EXPECT_GE(num(*e, "cy") - r, -kSlack) << where;
      EXPECT_LE(num(*e, "cy") + r, h + kSlack) << where;
    } else if (e->tag == "line") {
      for (const char* a : {"x1", "x2"}) EXPECT_LE(num(*e, a), w + kSlack) << where;
      for (const char* a : {"y1", "y2"}) EXPECT_LE(num(*e, a), h + kSlack) << where;
    } else if (e->tag == "text") {
      // The width tells the two drawings apart: under 600 units is the phone's.
      const bool narrow = w < 600;
      // The page's style sheet sets these sizes: 11 or 12, and 15 or 16 for the bus factor.
      const double font = e->HasClass("bus") ? (narrow ? 15 : 16) : (narrow ? 11 : 12);
      // A count of 10 at size 12 comes to 10 * 12 * 0.6 = 72 units.
      const double width = static_cast<double>(svg::Chars(e->Text())) * font * 0.6;
      const double x = num(*e, "x"), y = num(*e, "y");
      // The class says which point of the text x stands for. With x = 100 and a width of 72, the
      // left edge is 100 by default, 28 for "end" and 64 for "mid".
      double left = x;
      if (e->HasClass("end")) left = x - width;
      if (e->HasClass("mid")) left = x - width / 2;
      EXPECT_GE(left, -kSlack) << where << " \"" << e->Text() << "\"";
      EXPECT_LE(left + width, w + kSlack) << where << " \"" << e->Text() << "\"";
      // y is the baseline, so the letters reach up from it by about 0.8 of the font size;
      // descenders are not counted below it.
      EXPECT_GE(y - font * 0.8, -kSlack) << where;
      EXPECT_LE(y, h + kSlack) << where;
    }
  }
}

// The drawings of a figure: its wide one and its phone one.
std::vector<const Element*> drawings(const Element& root) {
  return root.All("svg");
}

// Area in proportion, staying inside the box, no overlap and a full total area together mean that
// the rectangles leave no gap.
TEST(Squarify, TilesTheBoxInProportionWithoutOverlap) {
  const std::vector<std::vector<double>> cases{
      {1},
      {6, 6, 4, 3, 2, 2, 1},
      {1000, 1, 1, 1},
      {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
      {40, 0, 0},  // empty weights at the end take no room
      {9, 3, 3, 0.5, 0.25, 0.01},
  };
  // The second box starts away from 0,0 and is taller than wide, so a layout that forgets the
  // offset or suits only wide boxes fails.
  for (const Rect box : {Rect{0, 0, 960, 440}, Rect{10, 20, 100, 300}}) {
    for (const auto& weights : cases) {
      const auto rects = Squarify(weights, box);
      ASSERT_EQ(rects.size(), weights.size());
      double total = 0, area = 0;
      for (double w : weights) total += w;
      for (size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        // For weights 6, 6, 4, 3, 2, 2, 1 the total is 24, so the first gets a quarter of 960 *
        // 440, which is 105,600. The tolerance scales with the box's area.
        EXPECT_NEAR(r.W * r.H, box.W * box.H * weights[i] / total, 1e-6 * box.W * box.H) << i;
        EXPECT_GE(r.X, box.X - 1e-9);
        EXPECT_GE(r.Y, box.Y - 1e-9);
        EXPECT_LE(r.X + r.W, box.X + box.W + 1e-9);
        EXPECT_LE(r.Y + r.H, box.Y + box.H + 1e-9);
        area += r.W * r.H;
        // Comparing with earlier rectangles only checks each pair once.
        for (size_t j = 0; j < i; ++j) {
          const Box a{r.X, r.Y, r.X + r.W, r.Y + r.H};
          const Box b{rects[j].X, rects[j].Y, rects[j].X + rects[j].W, rects[j].Y + rects[j].H};
          EXPECT_LT(overlap(a, b), 1e-6) << i << " and " << j;
        }
      }
      EXPECT_NEAR(area, box.W * box.H, 1e-6 * box.W * box.H);
    }
  }
}

// Many folders, each with a few big files and many tiny ones, some nested: the tiny ones are too
// small to draw one by one and make one "other" cell per folder.
std::vector<analyzer::FileSize> manyFolders() {
  std::vector<analyzer::FileSize> files;
  // Every third folder is nested, which makes 10 of the 30.
  for (int f = 0; f < 30; ++f) {
    const std::string folder = "pkg" + std::to_string(f) + (f % 3 == 0 ? "/deep/er" : "");
    for (int i = 0; i < 3; ++i) {
      // Big files run from 3,000 lines down to 3000 - 29 * 40 - 2 * 500 = 840, so they stay far
      // above the tiny ones.
      files.push_back({folder + "/big" + std::to_string(i) + ".rb", 3000 - f * 40 - i * 500, (f * 7 + i) % 13});
    }
    // Each tiny file has 3 to 7 lines, and the 40 of a folder add up to 200.
    for (int i = 0; i < 40; ++i) files.push_back({folder + "/tiny" + std::to_string(i) + ".rb", 3 + i % 5, i % 3});
  }
  files.push_back({"README.rb", 200, 1});
  files.push_back({"empty.rb", 0, 4});  // no lines: no room
  return files;
}

// Reads the first line count in a cell's tooltip, so "1,234 lines" gives 1234. A title without one
// gives -1 rather than 0, since 0 could be a real count; added to a sum, it upsets the total.
int64_t linesIn(const std::string& title) {
  static const std::regex re("([0-9,]+) lines?");
  std::smatch m;
  if (!std::regex_search(title, m, re)) return -1;
  std::string digits = m[1];
  std::erase(digits, ',');
  return std::stoll(digits);
}

TEST(ChangeMap, CellsTileTheMapWithoutOverlapAndSmallFilesMakeOneOtherCellPerFolder) {
  const auto files = manyFolders();
  int64_t lines = 0;
  // The expected total covers every input file; the one with no lines adds 0, so it does not
  // matter whether it gets a cell.
  for (const auto& f : files) lines += f.Lines;
  const std::string html = ChangeMapFigure(files);
  ASSERT_FALSE(html.empty());
  const auto doc = ParseHTML(html);
  ASSERT_TRUE(doc.errors.empty()) << doc.errors.front();
  const auto svgs = drawings(*doc.root);
  ASSERT_EQ(svgs.size(), 2u);
  for (const Element* svg : svgs) {
    const std::string what = svg->Attr("class");
    expectInsideViewBox(*svg, what);
    const auto [w, h] = viewBox(*svg);
    // Only rectangles in the "tm" group are cells; counting others would spoil the area and line
    // totals.
    const Element* cells = svg->FirstByClass("tm");
    ASSERT_NE(cells, nullptr);
    std::vector<Box> boxes;
    std::map<std::string, int> othersPerFolder;
    int64_t counted = 0;
    for (const Element* r : cells->All("rect")) {
      boxes.push_back(boxOf(*r));
      const std::string title = r->First("title")->Text();
      counted += linesIn(title);
      // The key is the title up to its first space, which works because no folder name in
      // manyFolders holds a space.
      if (r->HasClass("oth")) ++othersPerFolder[title.substr(0, title.find(' '))];
    }
    // Nothing dropped: the cells' lines add up to every line.
    EXPECT_EQ(counted, lines) << what;
    // A lower bound first: without it, the loop below would pass on a map that had no "other"
    // cells at all.
    EXPECT_GE(othersPerFolder.size(), 20u) << what;
    for (const auto& [folder, n] : othersPerFolder) EXPECT_EQ(n, 1) << what << " " << folder;
    double area = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      area += boxes[i].Area();
      for (size_t j = 0; j < i; ++j)
        ASSERT_LT(overlap(boxes[i], boxes[j]), 1e-6) << what << " cells " << i << ", " << j;
    }
    // Only the folders' frames are left uncovered.
    EXPECT_GT(area, 0.8 * w * h) << what;
    // As the cells do not overlap, their summed area cannot exceed the drawing's.
    EXPECT_LE(area, w * h + 1e-6) << what;
  }
}

// Cells large enough are named inside, within their rectangle; the map offers its other colourings
// (age, main contributor) as classes the page's switch reads, only where the data has them.
TEST(ChangeMap, CellsCarryTheirNamesAndTheColouringsTheDataHas) {
  // One file dwarfs the rest: 5,000 lines against 40 and thirty times 30. Its cell has room for a
  // name, and the small ones are there to be merged.
  std::vector<analyzer::FileSize> files{{"core/engine.rb", 5000, 9},
                                        {"core/a_name_too_long_to_fit_anywhere.rb", 40, 1}};
  for (int i = 0; i < 30; ++i) files.push_back({"lib/part" + std::to_string(i) + ".rb", 30, 0});
  std::unordered_map<std::string, std::string> leads{{"core/engine.rb", "Ada"}};
  // Ages are in months. The colours hold a pointer to leads, so leads must outlive every use of
  // them.
  ChangeMapColours colours{{{"core/engine.rb", 30}, {"lib/part3.rb", 0}}, &leads};

  // Without colours there is nothing to switch between, so neither the switch nor the age key may
  // appear.
  const auto plain = ParseHTML(ChangeMapFigure(files));
  EXPECT_EQ(plain.root->FirstByClass("tm-pick"), nullptr);
  EXPECT_EQ(plain.root->FirstByClass("key-age"), nullptr);
  const auto doc = ParseHTML(ChangeMapFigure(files, colours));
  ASSERT_TRUE(doc.errors.empty()) << doc.errors.front();
  std::vector<std::string> picks;
  for (const Element* in : doc.root->ByClass("tm-pick")) {
    // "checked" is a boolean attribute whose mere presence counts, so the attribute list is
    // searched instead of reading a value.
    const bool checked =
        std::any_of(in->attrs.begin(), in->attrs.end(), [](const auto& a) { return a.first == "checked"; });
    // A star marks the preselected choice, which lets one comparison cover ids, order and default.
    picks.push_back(in->Attr("id") + (checked ? "*" : ""));
  }
  EXPECT_EQ(picks, (std::vector<std::string>{"tm-by-changes*", "tm-by-age", "tm-by-owner"}));
  EXPECT_NE(doc.root->FirstByClass("key-age"), nullptr);
  EXPECT_NE(doc.root->FirstByClass("key-owner"), nullptr);

  for (const Element* svg : drawings(*doc.root)) {
    const std::string what = svg->Attr("class");
    // Cell names have their own font sizes, 10 and 13, unlike the chart text measured in
    // expectInsideViewBox.
    const double font = viewBox(*svg).first < 600 ? 10 : 13;
    std::vector<std::pair<Box, const Element*>> cells;
    for (const Element* r : svg->FirstByClass("tm")->All("rect")) cells.emplace_back(boxOf(*r), r);
    // Finds the cell around a text's baseline point. Cells do not overlap, so at most one matches;
    // a name placed outside them all gives null and fails the assertion below.
    auto cellAt = [&](double x, double y) -> const Element* {
      for (const auto& [b, r] : cells) {
        if (x > b.x0 && x < b.x1 && y > b.y0 && y <= b.y1) return r;
      }
      return nullptr;
    };
    std::vector<std::string> names;
    for (const Element* t : svg->FirstByClass("tm-names")->All("text")) {
      names.push_back(t->Text());
      const Element* r = cellAt(num(*t, "x"), num(*t, "y"));
      ASSERT_NE(r, nullptr) << what << " " << t->Text();
      const Box b = boxOf(*r);
      // "engine.rb" has 9 characters, so at size 13 it needs 9 * 13 * 0.6 = 70.2 units to the
      // right of its x.
      EXPECT_LE(num(*t, "x") + static_cast<double>(svg::Chars(t->Text())) * font * 0.6, b.x1 + 0.05) << what;
      EXPECT_GE(num(*t, "y") - font, b.y0) << what;
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "engine.rb"), names.end()) << what;
    for (const std::string& n : names)
      EXPECT_EQ(n.find("a_name_too_long_to_fit_anywhere.rb"), std::string::npos) << what;

    const Element* engine = nullptr;
    for (const auto& [b, r] : cells) {
      // The space after the path keeps a longer path with the same beginning from matching.
      if (r->First("title")->Text().starts_with("core/engine.rb ")) engine = r;
    }
    ASSERT_NE(engine, nullptr) << what;
    // The age of 30 months shows as class g5, and Ada, the only contributor in leads, as o1.
    EXPECT_TRUE(engine->HasClass("g5") && engine->HasClass("o1")) << what << " " << engine->Attr("class");
    EXPECT_NE(engine->First("title")->Text().find("last changed 30 months ago; main contributor Ada"),
              std::string::npos)
        << engine->First("title")->Text();
    // The small files make one cell: coloured by the youngest, and led by no one in the window.
    for (const auto& [b, r] : cells) {
      // Among the small files only lib/part3.rb has an age, 0, and none has an entry in leads.
      if (!r->HasClass("oth")) continue;
      EXPECT_TRUE(r->HasClass("g0") && r->HasClass("o0")) << what << " " << r->Attr("class");
    }
  }
}

TEST(Figures, CodeAgeTableCountsEachBucket) {
  // The shares are taken from all 8 files, the undated one included: 4 of 8 is 50%, and 3 of 8 is
  // 37.5%, shown as 38%. The open-ended last bucket has null as its upper bound.
  const auto ages = platform::Json::parse(R"({"as_of": "2026-12-01", "files": 8, "lines": 900, "undated_files": 1,
    "changed_after_end": 0, "buckets": [
      {"label": "under 1 month", "from_months": 0, "below_months": 1, "files": 4, "lines": 800},
      {"label": "24 months or more", "from_months": 24, "below_months": null, "files": 3, "lines": 1000}]})");
  const auto doc = ParseHTML(AgeFigure(ages));
  ASSERT_TRUE(doc.errors.empty()) << doc.errors.front();
  std::vector<std::vector<std::string>> rows;
  for (const Element* tr : doc.root->First("tbody")->All("tr")) {
    std::vector<std::string> row;
    for (const Element* td : tr->All("td")) row.push_back(td->Text());
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"under 1 month", "4", "50%", "800", ""},
                                                         {"24 months or more", "3", "38%", "1,000", ""}}));
  EXPECT_NE(doc.root->FirstByClass("chart-key")->Text().find("to 2026-12-01; 1 file no commit dates"),
            std::string::npos);
  // An object without any age data gives no figure instead of an empty table.
  EXPECT_EQ(AgeFigure(platform::Json::object()), "");
}

TEST(Figures, RepositoryTextIsEscapedAsThePageEscapesIt) {
  // Markup, both kinds of quote, a control byte and the UTF-8 bytes of U+202E, all in one folder
  // name.
  const std::string evil = "src/<script>&\"'+\x01\xe2\x80\xae";
  std::vector<analyzer::FileSize> files{{evil + "/a.rb", 500, 9}, {"b.rb", 100, 1}};
  analyzer::Trends t;
  t.Months = {{"2026-01", false, 3, 1, 1, 1, 1, 1, 1, 0, 1}};
  t.SiloOwners = {{"Mallory <m@x>\x1b[31m", 4}};
  t.Bus = {1, 2, 2, {"Mallory <m@x>\x1b[31m"}};
  for (const std::string& html : {ChangeMapFigure(files), OwnershipFigure(t)}) {
    ASSERT_FALSE(html.empty());
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<m@"), std::string::npos);
    EXPECT_EQ(html.find('\x01'), std::string::npos);
    EXPECT_EQ(html.find('\x1b'), std::string::npos);
    EXPECT_EQ(html.find("\xe2\x80\xae"), std::string::npos);  // a bidirectional override
    const auto doc = ParseHTML(html);
    EXPECT_TRUE(doc.errors.empty()) << doc.errors.front();
  }
  // The searches above would also pass if the name were simply dropped, so this one requires its
  // escaped form to be there. The plus sign is escaped too.
  EXPECT_NE(ChangeMapFigure(files).find("src/&lt;script&gt;&amp;&#34;&#39;&#43;"), std::string::npos);
}

// The ownership figure names the authors the bus factor counts, in both drawings, its text
// alternative and its caption: the first ten, then how many more.
TEST(Figures, OwnershipNamesTheBusFactorAuthors) {
  struct Case {
    std::vector<std::string> names;
    std::string text;
  };
  std::vector<std::string> twelve;
  // Gives "Ann", "Bnn" and so on up to "Lnn": two more than the ten that are named.
  for (char c = 'A'; c < 'A' + 12; ++c) twelve.push_back(std::string(1, c) + "nn");
  const std::vector<Case> cases{
      {{"Ann"}, "Ann"},
      {{"Ann", "Bob", "Cy"}, "Ann, Bob and Cy"},
      {twelve, "Ann, Bnn, Cnn, Dnn, Enn, Fnn, Gnn, Hnn, Inn, Jnn and 2 others"},
  };
  for (const Case& c : cases) {
    analyzer::Trends t;
    // Zed owns files but is not among the bus factor's names, so a figure that took its names from
    // the owners would fail.
    t.SiloOwners = {{"Zed", 4}};
    t.Bus = {static_cast<int64_t>(c.names.size()), 40, 20, c.names};
    const auto doc = ParseHTML(OwnershipFigure(t));
    ASSERT_TRUE(doc.errors.empty()) << doc.errors.front();
    const auto svgs = drawings(*doc.root);
    ASSERT_EQ(svgs.size(), 2u);
    for (const Element* svg : svgs) {
      bool named = false;
      // The phone's drawing cuts a line too long for it; the text alternative holds it whole.
      const std::string cut = "\u2026";
      // One matching text per drawing is enough. In the phone's, a text ending in the ellipsis
      // counts if what precedes it begins the full list; ends_with comes first, so the subtraction
      // cannot go below zero.
      for (const Element* e : svg->All("text")) {
        const std::string shown = e->Text();
        named = named || shown == c.text ||
                (!svg->HasClass("chart-wide") && shown.ends_with(cut) &&
                 c.text.starts_with(shown.substr(0, shown.size() - cut.size())));
      }
      EXPECT_TRUE(named) << c.text;
      // The colon before and the full stop after pin the whole list: "Ann" alone would not pass
      // for "Ann, Bob and Cy".
      EXPECT_NE(svg->First("desc")->Text().find(": " + c.text + "."), std::string::npos) << c.text;
    }
    EXPECT_NE(doc.root->FirstByClass("chart-key")->Text().find(": " + c.text + "."), std::string::npos) << c.text;
  }
}

// Having months is not enough: with every count at 0 the figure is still left out. Likewise, a
// file with changes but no lines has no area to draw.
TEST(Figures, NothingToDrawLeavesTheFigureOut) {
  analyzer::Trends quiet;
  quiet.Months = {{"2026-01", true, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {"2026-02", false, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  quiet.Bus = {0, 0, 0};
  EXPECT_EQ(ActivityFigure(quiet), "");
  EXPECT_EQ(ActivityFigure(analyzer::Trends{}), "");
  EXPECT_EQ(OwnershipFigure(quiet), "");
  EXPECT_EQ(ChangeMapFigure({}), "");
  EXPECT_EQ(ChangeMapFigure({{"a.rb", 0, 3}}), "");
}

// Each figure in both its drawings stays inside its viewBox, whatever the counts: one month or
// many, long names, one author or many.
TEST(Figures, EveryShapeAndTextStaysInsideTheViewBox) {
  std::vector<analyzer::Trends> cases;
  analyzer::Trends one;
  one.Months = {{"2026-03", true, 1, 1, 0, 0, 0, 0, 0, 0, 1}};
  one.SiloOwners = {{"A", 1}};
  one.Bus = {1, 1, 1};
  cases.push_back(one);
  analyzer::Trends many;
  // Ten years of months, from 2010-01 (i = 0) to 2019-12 (i = 119), with the flag set on the first
  // and the last.
  for (int i = 0; i < 120; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d-%02d", 2010 + i / 12, i % 12 + 1);
    many.Months.push_back({name, i == 0 || i == 119, 1000 + i * 37, 500, 300, 200 + i * 37, 40, i % 40, i % 9, 1, 30});
  }
  for (int i = 0; i < 30; ++i) {
    // Names of 68 characters, some of them two bytes long in UTF-8, test measuring by characters.
    // The counts fall to 12345 - 29 * 300 = 3645, so they stay positive.
    many.SiloOwners.push_back({std::string(60, static_cast<char>('a' + i % 26)) + " Ünïcødé", 12345 - i * 300});
  }
  // The names are filled in below, twelve of them to agree with the count of 12.
  many.Bus = {12, 123456, 61800, {}};
  for (int i = 0; i < 12; ++i) many.Bus.Names.push_back(std::string(40, static_cast<char>('a' + i)) + " Ünïcødé");
  cases.push_back(many);
  for (const auto& t : cases) {
    for (const std::string& html : {ActivityFigure(t), OwnershipFigure(t)}) {
      ASSERT_FALSE(html.empty());
      const auto doc = ParseHTML(html);
      ASSERT_TRUE(doc.errors.empty()) << doc.errors.front();
      const auto svgs = drawings(*doc.root);
      ASSERT_EQ(svgs.size(), 2u);
      for (const Element* svg : svgs) {
        expectInsideViewBox(*svg, svg->Attr("class") + " of " + std::to_string(t.Months.size()) + " months");
        EXPECT_EQ(svg->Attr("role"), "img");
        // These must end the test on failure, because the next check follows the pointer to the
        // description.
        ASSERT_NE(svg->First("title"), nullptr);
        ASSERT_NE(svg->First("desc"), nullptr);
        EXPECT_FALSE(svg->First("desc")->Text().empty());
      }
    }
  }
  // The change map takes files rather than trends, so it is checked apart, with the input that has
  // the most cells.
  const auto doc = ParseHTML(ChangeMapFigure(manyFolders()));
  for (const Element* svg : drawings(*doc.root)) expectInsideViewBox(*svg, "change map");
}

}  // namespace
}  // namespace kestrova::report
