// The Markdown report of a repository whose paths and author names are written to break it,
// rendered as GitHub renders a comment: it must come out as the report's own headings, lists and
// tables, with every path and name shown as it is and linking nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "html_probe.h"
#include "support/repo.h"
#include "support/validate.h"

namespace kestrova {
namespace {

using report::testing::Document;
using report::testing::Element;
using report::testing::ParseHTML;
using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;
using testing::TestRepo;

const std::vector<std::string> kNames = {"[x](http://evil)", "**bold**",  "@octocat",  "#1",
                                         "www.example.com",  "| a | b |", "back`tick", "dev@example.com"};

struct Hostile {
  std::string path;
  std::string shown;  // as every output shows it: a line break as \n
};
const std::vector<Hostile> kPaths = {
    {"[x](http:/evil).py", "[x](http:/evil).py"},
    {"<img src=x onerror=alert(1)>.py", "<img src=x onerror=alert(1)>.py"},
    {"| a | b |.py", "| a | b |.py"},
    {"**bold**.py", "**bold**.py"},
    {"@octocat.py", "@octocat.py"},
    {"#1.py", "#1.py"},
    {"www.example.com.py", "www.example.com.py"},
    {"new\nline.py", "new\\nline.py"},
    {"back`tick.py", "back`tick.py"},
    {"&lt;b&gt; &#64;x.py", "&lt;b&gt; &#64;x.py"},
};

// Each file changed three times by its own author.
void Change(TestRepo& repo, size_t i, double daysAgo) {
  for (int k = 0; k < 3; ++k) {
    repo.Write(kPaths[i].path, std::string(static_cast<size_t>(k) + 1, 'x') + "\n");
    repo.Commit("feat: change " + std::to_string(i),
                {kNames[i % kNames.size()], "a" + std::to_string(i) + "@example.com"}, daysAgo - k);
  }
}

std::string WithoutWordJoiners(std::string text) {
  for (size_t at; (at = text.find("\u2060")) != std::string::npos;) text.erase(at, 3);
  return text;
}

// The rendered report: its sections by heading, each with the elements under it.
struct Rendered {
  Document doc;
  std::string html;
  std::vector<std::pair<std::string, std::vector<const Element*>>> sections;  // "" before the first h3
};

Rendered Render(const std::string& markdown, const std::string& dir) {
  const std::string file = dir + "/report.md";
  testing::WriteFile(file, markdown);
  const RunResult r = testing::RenderMarkdown(file);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Rendered out{ParseHTML(r.out), r.out, {{"", {}}}};
  for (const auto& child : out.doc.root->children) {
    if (child->tag.empty()) continue;
    if (child->tag == "h3") {
      out.sections.emplace_back(child->Text(), std::vector<const Element*>{});
    } else {
      out.sections.back().second.push_back(child.get());
    }
  }
  return out;
}

// The cells of a section's table under the heading `column`.
std::vector<std::string> Column(const std::vector<const Element*>& section, const std::string& column) {
  std::vector<std::string> cells;
  for (const Element* e : section) {
    if (e->tag != "table") continue;
    const std::vector<const Element*> heads = e->All("th");
    const auto at = std::find_if(heads.begin(), heads.end(), [&](const Element* h) { return h->Text() == column; });
    if (at == heads.end()) continue;
    const size_t n = static_cast<size_t>(at - heads.begin());
    for (const Element* tr : e->First("tbody")->All("tr")) cells.push_back(tr->All("td").at(n)->Text());
  }
  return cells;
}

// Only what the report means to write: headings, paragraphs, a list and tables, numbers aligned
// right; no link, image, HTML of the repository's, or stray emphasis and code.
void ExpectOnlyTheReportsElements(const Rendered& r) {
  EXPECT_TRUE(r.doc.errors.empty()) << r.doc.errors.front();
  EXPECT_EQ(r.html.find("<a"), std::string::npos) << r.html;
  EXPECT_EQ(r.html.find("<img"), std::string::npos) << r.html;
  const std::set<std::string> allowed = {"h2", "h3", "p", "ul", "li", "table", "thead", "tbody", "tr", "th", "td"};
  for (const Element* e : r.doc.root->All()) {
    if (e == r.doc.root.get()) continue;
    EXPECT_TRUE(allowed.contains(e->tag)) << "<" << e->tag << "> in\n" << r.html;
    for (const auto& [name, value] : e->attrs) {
      EXPECT_TRUE(name == "style" && value == "text-align:right") << e->tag << " " << name << "=" << value;
    }
  }
  EXPECT_EQ(r.doc.root->All("h2").size(), 1u);
  // A section is its facts and one table, or says it found nothing.
  for (const auto& [title, under] : r.sections) {
    if (title.empty()) continue;
    const auto tables = std::count_if(under.begin(), under.end(), [](const Element* e) { return e->tag == "table"; });
    const bool nothing = std::any_of(under.begin(), under.end(),
                                     [](const Element* e) { return e->tag == "p" && e->Text() == "Nothing found."; });
    EXPECT_EQ(tables + (nothing ? 1 : 0), 1) << title;
  }
}

const std::vector<const Element*>& Section(const Rendered& r, const std::string& title) {
  for (const auto& [t, under] : r.sections) {
    if (t == title) return under;
  }
  ADD_FAILURE() << "no section " << title << " in\n" << r.html;
  static const std::vector<const Element*> none;
  return none;
}

TEST(MarkdownReport, HostilePathsAndNamesRenderAsTextInTheirOwnCells) {
  TestRepo repo;
  for (size_t i = 0; i < kPaths.size(); ++i) Change(repo, i, 40 - static_cast<double>(i));
  TempDir dir;

  const RunResult all =
      RunBinary({"analyze", repo.Path(), "-q", "--no-cache", "--output", "markdown", "--max-results", "0"});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  const Rendered r = Render(all.out, dir.Path());
  ExpectOnlyTheReportsElements(r);
  EXPECT_EQ(r.sections.size(), 9u) << r.html;  // the heading's block, then one section per analysis
  EXPECT_TRUE(r.doc.root->First("h2")->Text().starts_with("Kestrova \u00b7 " + repo.Path() + " \u00b7 "));
  EXPECT_TRUE(r.doc.root->All("p").back()->Text().starts_with("kestrova "));

  std::multiset<std::string> want;
  for (const Hostile& h : kPaths) want.insert(h.shown);
  for (const std::string title : {"Hotspots", "Knowledge silos"}) {
    std::multiset<std::string> files;
    for (const std::string& cell : Column(Section(r, title), "file")) files.insert(WithoutWordJoiners(cell));
    EXPECT_EQ(files, want) << title;
  }
  std::multiset<std::string> owners, names;
  for (const std::string& cell : Column(Section(r, "Knowledge silos"), "owner"))
    owners.insert(WithoutWordJoiners(cell));
  for (size_t i = 0; i < kPaths.size(); ++i) names.insert(kNames[i % kNames.size()]);
  EXPECT_EQ(owners, names);

  // Five rows a list by default, counted against what was found.
  const RunResult top = RunBinary({"analyze", repo.Path(), "-q", "--no-cache", "--output", "markdown"});
  ASSERT_EQ(top.exit_code, 0) << top.err;
  const Rendered t = Render(top.out, dir.Path());
  ExpectOnlyTheReportsElements(t);
  EXPECT_EQ(Column(Section(t, "Hotspots"), "file").size(), 5u);
  EXPECT_EQ(Column(Section(t, "Knowledge silos"), "owner").size(), 5u);
  EXPECT_EQ(Section(t, "Hotspots").front()->Text(), "info \u00b7 5 of 10") << t.html;
}

TEST(MarkdownReport, SinceABaselineTheNewFilesAreMarked) {
  TestRepo repo;
  for (size_t i = 0; i + 1 < kPaths.size(); ++i) Change(repo, i, 40 - static_cast<double>(i));
  TempDir dir;
  const std::string baseline = dir.Path() + "/[b](x)@y #2.json";
  ASSERT_EQ(RunBinary({"analyze", repo.Path(), "-q", "--no-cache", "--output", "json", "--max-results", "0",
                       "--output-file", baseline})
                .exit_code,
            0);
  Change(repo, kPaths.size() - 1, 5);

  const RunResult since = RunBinary({"analyze", repo.Path(), "-q", "--no-cache", "--output", "markdown",
                                     "--max-results", "0", "--baseline", baseline});
  ASSERT_EQ(since.exit_code, 0) << since.err;
  const Rendered r = Render(since.out, dir.Path());
  ExpectOnlyTheReportsElements(r);
  bool named = false;
  for (const Element* li : r.doc.root->All("li")) {
    named = named || WithoutWordJoiners(li->Text()).starts_with("Baseline: " + baseline + " (");
  }
  EXPECT_TRUE(named) << r.html;
  const std::vector<std::string> files = Column(Section(r, "Hotspots"), "file");
  const std::vector<std::string> marks = Column(Section(r, "Hotspots"), "since");
  ASSERT_EQ(files.size(), kPaths.size());
  ASSERT_EQ(marks.size(), kPaths.size());
  for (size_t i = 0; i < files.size(); ++i) {
    // The others' shares moved with the window's commits.
    EXPECT_EQ(marks[i] == "new", WithoutWordJoiners(files[i]) == kPaths.back().shown) << files[i] << ": " << marks[i];
  }
  EXPECT_NE(Section(r, "Hotspots").front()->Text().find("1 new, 0 resolved"), std::string::npos) << r.html;
}

}  // namespace
}  // namespace kestrova
