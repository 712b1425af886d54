// The coupled pairs drawn as a graph: what the SVG holds (files, pairs, folders and their words),
// that repository text stays literal through Graphviz, and where the page shows it.
#include "report/coupling_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <variant>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "html_probe.h"
#include "report/html.h"
#include "report_fixture.h"
#include "support/fake_history.h"
#include "support/results.h"

namespace kestrova::report {
namespace {

using analyzer::CouplingItem;
using analyzer::FilePair;
using testing::Element;

// The pairs a coupling result's page figure hands the graph.
std::vector<FilePair> graphOf(const analyzer::Result& r) {
  const analyzer::Analysis* a = analyzer::FindAnalysis(r.Name);
  if (a == nullptr || a->PageFigure == nullptr) {
    ADD_FAILURE() << r.Name << " draws no figure";
    return {};
  }
  const analyzer::Picture picture = a->PageFigure(r, analyzer::Report{});
  const auto* graph = std::get_if<analyzer::PairGraphPicture>(&picture);
  EXPECT_NE(graph, nullptr) << r.Name;
  return graph == nullptr ? std::vector<FilePair>{} : graph->Pairs;
}

// The pairs the analysis finds in a history of six files: two in src/app, two in lib, and a pair
// across the two folders.
std::vector<FilePair> analyzedPairs() {
  ::kestrova::testing::FakeHistory h;
  auto commit = [&](std::vector<std::string> paths, int times) {
    for (int i = 0; i < times; ++i) {
      h.Window.push_back({"c" + std::to_string(h.Window.size()), "Ann", "change", paths});
    }
  };
  commit({"lib/e.py", "src/app/f.py"}, 2);      // 2 of 2: 1.00
  commit({"src/app/a.py", "src/app/b.py"}, 4);  // 4 of 5: 0.80
  commit({"src/app/a.py"}, 1);
  commit({"lib/c.py", "lib/d.py"}, 3);  // 3 of 5: 0.60
  commit({"lib/c.py"}, 1);
  commit({"lib/d.py"}, 1);
  auto r = analyzer::AnalyzeTemporalCoupling(analyzer::RunInputs{Context::Background(), h, 12, 50, 0, {"py"}});
  EXPECT_TRUE(r) << r.error().Message();
  return r ? graphOf(*r) : std::vector<FilePair>{};
}

struct Box {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  bool Contains(double x, double y) const { return x0 < x && x < x1 && y0 < y && y < y1; }
};

// The bounds of a polygon's "x,y x,y ..." points.
Box boxOf(const std::string& points) {
  Box b;
  std::istringstream in(points);
  for (std::string xy; in >> xy;) {
    const size_t comma = xy.find(',');
    const double x = std::stod(xy.substr(0, comma));
    const double y = std::stod(xy.substr(comma + 1));
    b.x0 = std::min(b.x0, x);
    b.y0 = std::min(b.y0, y);
    b.x1 = std::max(b.x1, x);
    b.y1 = std::max(b.y1, y);
  }
  return b;
}

std::string titleOf(const Element& g) {
  const Element* t = g.First("title");
  return t == nullptr ? "(no title)" : t->Text();
}

std::string textOf(const Element& g) {
  const Element* t = g.First("text");
  return t == nullptr ? "(no text)" : t->Text();
}

struct Drawing {
  testing::Document doc;
  const Element* svg = nullptr;
  std::vector<const Element*> files, pairs, folders;
};

Drawing draw(const std::vector<FilePair>& pairs) {
  Drawing d;
  auto svg = CouplingGraphSVG(pairs);
  EXPECT_TRUE(svg) << svg.error().Message();
  if (!svg) return d;
  d.doc = testing::ParseHTML(*svg);
  EXPECT_TRUE(d.doc.errors.empty()) << d.doc.errors.front();
  d.svg = d.doc.root->First("svg");
  EXPECT_NE(d.svg, nullptr) << *svg;
  if (d.svg == nullptr) return d;
  EXPECT_EQ(d.doc.root->children.size(), 1u) << "anything beside the <svg> element";
  for (const Element* g : d.svg->All("g")) {
    if (g->HasClass("node")) d.files.push_back(g);
    if (g->HasClass("edge")) d.pairs.push_back(g);
    if (g->HasClass("cluster")) d.folders.push_back(g);
  }
  // Text that would show as something else on the page or make the element more than a drawing.
  for (const char* banned : {"<?xml", "<!DOCTYPE", "<!--", "xlink", "http", "href", "<a ", "<script", "Times",
                             "Courier", "font-family=\"serif"}) {
    EXPECT_EQ(svg->find(banned), std::string::npos) << banned;
  }
  // No raw control byte but the line breaks between elements.
  for (size_t i = 0; i < svg->size(); ++i) {
    const unsigned char c = static_cast<unsigned char>((*svg)[i]);
    if (c < 0x20 || c == 0x7f) {
      EXPECT_TRUE(c == '\n' && i > 0 && (*svg)[i - 1] == '>') << "byte " << int(c) << " at " << i;
    }
  }
  return d;
}

TEST(CouplingGraph, FilesPairsAndFoldersOfTheAnalysis) {
  const auto pairs = analyzedPairs();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].CouplingRatio, 1.0);
  EXPECT_EQ(pairs[1].CouplingRatio, 0.8);
  EXPECT_EQ(pairs[2].CouplingRatio, 0.6);

  const Drawing d = draw(pairs);
  ASSERT_NE(d.svg, nullptr);
  EXPECT_EQ(d.svg->Attr("role"), "img");
  EXPECT_EQ(d.svg->Attr("aria-labelledby"), "coupling_title");
  EXPECT_EQ(d.svg->Attr("aria-describedby"), "coupling_desc");
  EXPECT_TRUE(d.svg->Attr("font-family").starts_with("'IBM Plex Mono',")) << d.svg->Attr("font-family");
  EXPECT_TRUE(d.svg->Attr("viewbox").starts_with("0.00 0.00 ")) << d.svg->Attr("viewbox");
  EXPECT_TRUE(d.svg->Attr("style").starts_with("--graph-width:")) << d.svg->Attr("style");
  // The figure's own title comes first, before any part's.
  const auto elements = d.svg->All();
  ASSERT_GE(elements.size(), 3u);
  EXPECT_EQ(elements[1]->tag, "title");
  EXPECT_EQ(elements[1]->Text(), "Temporal coupling: the file pairs as a graph");
  ASSERT_NE(d.svg->First("desc"), nullptr);
  EXPECT_EQ(d.svg->First("desc")->Text(),
            "6 files in 2 folders, 3 pairs; strongest: lib/e.py \u2194 src/app/f.py (1.00). Line width grows with "
            "the coupling ratio; each frame is a folder.");

  // Each file: its name in the box, its path and partners in the tooltip.
  std::map<std::string, std::string> files;
  for (const Element* f : d.files) files[textOf(*f)] = titleOf(*f);
  const std::map<std::string, std::string> wantFiles{
      {"a.py", "src/app/a.py\n\u2194 src/app/b.py: coupling 0.80, 4 commits together"},
      {"b.py", "src/app/b.py\n\u2194 src/app/a.py: coupling 0.80, 4 commits together"},
      {"c.py", "lib/c.py\n\u2194 lib/d.py: coupling 0.60, 3 commits together"},
      {"d.py", "lib/d.py\n\u2194 lib/c.py: coupling 0.60, 3 commits together"},
      {"e.py", "lib/e.py\n\u2194 src/app/f.py: coupling 1.00, 2 commits together"},
      {"f.py", "src/app/f.py\n\u2194 lib/e.py: coupling 1.00, 2 commits together"},
  };
  EXPECT_EQ(files, wantFiles);

  // Each pair a line, the stronger the wider.
  ASSERT_EQ(d.pairs.size(), 3u);
  std::map<std::string, double> widthOf;
  for (const Element* p : d.pairs) {
    const Element* line = p->First("path");
    ASSERT_NE(line, nullptr);
    widthOf[titleOf(*p)] = std::stod(line->Attr("stroke-width"));
  }
  const std::vector<std::string> byCoupling{
      "lib/e.py \u2194 src/app/f.py\ncoupling 1.00, 2 commits together",
      "src/app/a.py \u2194 src/app/b.py\ncoupling 0.80, 4 commits together",
      "lib/c.py \u2194 lib/d.py\ncoupling 0.60, 3 commits together",
  };
  std::vector<double> widths;
  for (const std::string& title : byCoupling) {
    ASSERT_TRUE(widthOf.contains(title)) << title;
    widths.push_back(widthOf[title]);
  }
  EXPECT_GT(widths[0], widths[1]);
  EXPECT_GT(widths[1], widths[2]);
  EXPECT_GE(widths[2], 1.0);

  // A frame per folder, around its files and no others.
  ASSERT_EQ(d.folders.size(), 2u);
  std::map<std::string, Box> frames;
  for (const Element* f : d.folders) {
    frames[textOf(*f)] = boxOf(f->First("polygon")->Attr("points"));
    EXPECT_EQ(titleOf(*f), textOf(*f) + "\n" + "3 files in pairs");
  }
  ASSERT_TRUE(frames.contains("lib/") && frames.contains("src/app/"));
  for (const Element* f : d.files) {
    const Box box = boxOf(f->First("polygon")->Attr("points"));
    const double x = (box.x0 + box.x1) / 2, y = (box.y0 + box.y1) / 2;
    const bool inLib = titleOf(*f).starts_with("lib/");
    EXPECT_EQ(frames["lib/"].Contains(x, y), inLib) << textOf(*f);
    EXPECT_EQ(frames["src/app/"].Contains(x, y), !inLib) << textOf(*f);
  }
}

// A file of many pairs names its strongest partners; each pair's own figures are on its line.
TEST(CouplingGraph, AFileOfManyPairsNamesItsStrongestThree) {
  std::vector<FilePair> pairs;
  for (int i = 1; i <= 5; ++i) pairs.push_back({"hub.py", "p" + std::to_string(i) + ".py", 10 - i, 1.0 - 0.1 * i});
  const Drawing d = draw(pairs);
  ASSERT_EQ(d.files.size(), 6u);
  ASSERT_EQ(d.pairs.size(), 5u);
  // Files at the top of the repository are in no frame.
  EXPECT_TRUE(d.folders.empty());
  EXPECT_TRUE(
      d.svg->First("desc")->Text().starts_with("6 files in 1 folder, 5 pairs; strongest: hub.py \u2194 p1.py "
                                               "(0.90)."))
      << d.svg->First("desc")->Text();
  std::map<std::string, std::string> files;
  for (const Element* f : d.files) files[textOf(*f)] = titleOf(*f);
  EXPECT_EQ(files["hub.py"],
            "hub.py\n\u2194 p1.py: coupling 0.90, 9 commits together\n\u2194 p2.py: coupling 0.80, 8 commits "
            "together\n\u2194 p3.py: coupling 0.70, 7 commits together\nand 2 other files");
  EXPECT_EQ(files["p5.py"], "p5.py\n\u2194 hub.py: coupling 0.50, 5 commits together");
}

// The layout depends on nothing but the pairs: drawn again, the same bytes.
TEST(CouplingGraph, SamePairsSameBytes) {
  const analyzer::Report report = testing::fullReport(50);
  const std::vector<FilePair> pairs = graphOf(report.Results.at("temporal_coupling"));
  ASSERT_FALSE(pairs.empty());
  auto once = CouplingGraphSVG(pairs);
  auto again = CouplingGraphSVG(pairs);
  ASSERT_TRUE(once && again);
  EXPECT_FALSE(once->empty());
  EXPECT_EQ(*once, *again);
}

// Graphviz reads escapes (\N, \G, \n, \l ...) and character references in a label, and a label
// between <> as HTML: a path shows as itself, with controls and bytes that are not UTF-8 as the
// page shows them everywhere.
TEST(CouplingGraph, HostileNamesStayLiteral) {
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"a\\nb.py", "a\\nb.py"},
      {"\\N\\G\\E\\T\\H\\L\\l\\r.py", "\\N\\G\\E\\T\\H\\L\\l\\r.py"},
      {"a\\\\b\\", "a\\\\b\\"},
      {"<b>x<b>.py", "<b>x<b>.py"},
      {"<<TABLE>>", "<<TABLE>>"},
      {"\"q\".py", "\"q\".py"},
      {"'s' & t+u.py", "'s' & t+u.py"},
      {"&lt;&amp;&#60;&#x3c;.py", "&lt;&amp;&#60;&#x3c;.py"},
      {"%s%n%x.py", "%s%n%x.py"},
      {"-->--.py", "-->--.py"},
      {"a\nb\tc\r.py", "a\\nb\\tc\\r.py"},
      {std::string("nul\0.py", 7), "nul\\x00.py"},
      {"\x1b[2Jx\x7f.py", "\\x1b[2Jx\\x7f.py"},
      {"bad\xff\xfe.py", "bad\\xff\\xfe.py"},
      {"\u202Egnp.py\u2066", "\\u202egnp.py\\u2066"},
      {"caf\u00e9 \u6771\u4eac.py", "caf\u00e9 \u6771\u4eac.py"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string folder = "d<" + c.name;
    const std::vector<FilePair> pairs{{folder + "/" + c.name, "lib/plain.py", 3, 0.75}};
    const Drawing d = draw(pairs);
    ASSERT_NE(d.svg, nullptr);
    ASSERT_EQ(d.files.size(), 2u);
    ASSERT_EQ(d.folders.size(), 2u);
    std::map<std::string, std::string> files;
    for (const Element* f : d.files) files[textOf(*f)] = titleOf(*f);
    ASSERT_TRUE(files.contains(c.shown)) << files.begin()->first;
    EXPECT_EQ(files[c.shown],
              "d<" + c.shown + "/" + c.shown + "\n\u2194 lib/plain.py: coupling 0.75, 3 commits together");
    std::vector<std::string> frames;
    for (const Element* f : d.folders) frames.push_back(textOf(*f));
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames, (std::vector<std::string>{"d<" + c.shown + "/", "lib/"}));
    EXPECT_EQ(titleOf(*d.pairs.at(0)),
              "d<" + c.shown + "/" + c.shown + " \u2194 lib/plain.py\ncoupling 0.75, 3 commits together");
    EXPECT_EQ(d.svg->First("desc")->Text(), "2 files in 2 folders, 1 pair; strongest: d<" + c.shown + "/" + c.shown +
                                                " \u2194 lib/plain.py (0.75). Line width grows with the coupling "
                                                "ratio; each frame is a folder.");
  }
}

// The figure sits in the coupling section between its lede and its table, once; with no pairs (or
// no coupling result) there is none, not an empty one.
TEST(CouplingGraph, OnThePageOnlyWithPairs) {
  struct Case {
    const char* name;
    int pairs;  // -1: no coupling result
    size_t figures;
  };
  auto none = CouplingGraphSVG({});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
  const Case cases[] = {{"pairs", 3, 1}, {"no pairs", 0, 0}, {"no result", -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    analyzer::Report r = testing::fullReport(3);
    if (c.pairs < 0) {
      r.Results.erase("temporal_coupling");
    } else {
      ::kestrova::testing::As<std::vector<CouplingItem>>(r.Results["temporal_coupling"].Items).resize(c.pairs);
    }
    auto page = RenderHTML({}, "/r", "0.4.0", r);
    ASSERT_TRUE(page) << page.error().Message();
    auto doc = testing::ParseHTML(*page);
    EXPECT_TRUE(doc.errors.empty()) << doc.errors.front();
    EXPECT_EQ(doc.root->All("figure").size(), c.figures);
    EXPECT_EQ(doc.root->All("svg").size(), c.figures);
    EXPECT_EQ(page->find("\n\n\n"), std::string::npos);
    EXPECT_EQ(page->find(" \n"), std::string::npos);
    if (c.figures == 0) continue;
    const Element* figure = doc.root->First("figure");
    ASSERT_NE(figure->parent, nullptr);
    EXPECT_EQ(figure->parent->Attr("id"), "temporal-coupling");
    std::vector<std::string> order;
    for (const auto& child : figure->parent->children) {
      if (!child->tag.empty()) order.push_back(child->tag + "." + child->Attr("class"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"div.block-head", "p.lede", "figure.graph-figure", "div.table-wrap"}));
    EXPECT_EQ(figure->First("svg")->First("desc")->Text().substr(0, 29), "4 files in 4 folders, 3 pairs");
  }
}

}  // namespace
}  // namespace kestrova::report
