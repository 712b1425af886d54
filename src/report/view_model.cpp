/*
 * Turns a report into the view model of the page, with figures already formatted as text.
 * buildViewModel first fills in the run's details and the narrative, then the comparison with a
 * baseline, the cards and the section blocks. Blocks about former contributors are inserted among
 * the others, and pictures are attached last, because they look up their block by id. The helpers
 * before it each build one of these parts, and a part the report has no data for is left out or
 * left empty.
 */
#include "report/view_model.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "analyses/knowledge_silos/former_contributors.h"
#include "analyzer/analyses.h"
#include "analyzer/baseline.h"
#include "platform/format.h"
#include "platform/strings.h"
#include "report/coupling_graph.h"
#include "report/figures.h"

namespace kestrova::report {

namespace {

bool isSep(char c) {
  return c == '/' || c == '\\';
}

// Length of a leading "C:" or "\\host\share" volume name.
size_t volumeLen(std::string_view p) {
  // A drive counts only when a letter stands before the colon, so "C:\work" gives 2 and "1:\work"
  // gives 0.
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    return 2;
  }
  // Five characters is the shortest share, as in "\\h\s". For "\\srv\git\app" the first scan stops
  // at the separator after "srv" and the second at the one after "git", which gives 9. Without a
  // share name after the host the path has no volume and the result is 0.
  if (p.size() >= 5 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2])) {
    size_t i = 3;
    while (i < p.size() && !isSep(p[i])) ++i;
    if (i + 1 < p.size() && !isSep(p[i + 1])) {
      size_t j = i + 1;
      while (j < p.size() && !isSep(p[j])) ++j;
      return j;
    }
  }
  return 0;
}

// An analysis's section of the page, or nullopt when it shows none for this result: a ranked
// table needs rows, a grid needs its record.
std::optional<Block> blockOf(const analyzer::Analysis& a, const analyzer::Result& r, int64_t maxResults) {
  Block b;
  b.Id = a.PageId;
  b.Title = a.PageTitle;
  b.Lede = a.PageLede;
  // An analysis with a Rows function becomes a ranked table; otherwise its Figures function, if it
  // has one, makes a grid.
  if (a.Rows != nullptr) {
    b.Ranked = true;
    b.Columns.assign(a.Columns.begin(), a.Columns.end());
    for (auto& cells : a.Rows(r.Items, analyzer::View::Page)) {
      std::vector<Cell> row;
      // Bounded by both the cells and the columns, since each cell takes its class from the column
      // at the same position. Cells beyond the last column are dropped.
      for (size_t c = 0; c < cells.size() && c < a.Columns.size(); ++c) {
        row.push_back({std::move(cells[c]), cellClass(a.Columns[c].Kind)});
      }
      // The notes must be fetched before the row is added: until then b.Rows.size() is the index
      // of the row being built. They hang on the row's first cell.
      if (a.ItemLines != nullptr && !row.empty()) {
        row.front().Notes = a.ItemLines(r.Items, b.Rows.size(), analyzer::View::Page);
      }
      b.Rows.push_back(std::move(row));
    }
    // The total is the number found, not the number of rows, so that the hint can say how many the
    // table leaves out.
    b.Total = analyzer::ItemsFound(a.Name, r, maxResults);
    if (b.Rows.empty()) return std::nullopt;
    return b;
  }
  if (a.Figures == nullptr) return std::nullopt;
  b.Figures = a.Figures(r, analyzer::View::Page, 0);
  if (b.Figures.empty()) return std::nullopt;
  if (a.PageTable != nullptr) b.Table = a.PageTable(r);
  return b;
}

// The other colourings of the change map the run has data for: the ages any analysis dated, and
// who leads each changed file.
ChangeMapColours mapColours(const analyzer::Report& report) {
  ChangeMapColours c;
  for (const auto& [_, r] : report.Results) {
    // The keys are sorted, so those with the prefix lie next to each other. The scan starts at the
    // first key not before the prefix and stops at the first one without it. What follows the
    // prefix is the key the age is stored under, and values that are not integers are passed over.
    for (auto it = r.Internal.lower_bound(std::string(analyzer::kFileAgeKey));
         it != r.Internal.end() && it->first.starts_with(analyzer::kFileAgeKey); ++it) {
      if (const auto* months = std::get_if<int64_t>(&it->second)) {
        c.Ages.emplace(it->first.substr(analyzer::kFileAgeKey.size()), *months);
      }
    }
  }
  // This is a pointer into the report, not a copy, so the report must outlive the colours.
  if (report.Trends) c.Leads = &report.Trends->Leads;
  return c;
}

// A picture as the page's HTML, "" for none.
Expected<std::string> drawn(const analyzer::Picture& picture, const analyzer::Report& report) {
  // One overload for each kind of picture. std::visit needs a match for every alternative, so a
  // new kind of picture does not compile until it can be handled here.
  struct Draw {
    const analyzer::Report& Of;
    Expected<std::string> operator()(std::monostate) const { return ""; }
    Expected<std::string> operator()(const analyzer::ChangeMapPicture& p) const {
      return ChangeMapFigure(*p.Files, mapColours(Of));
    }
    Expected<std::string> operator()(const analyzer::AgePicture& p) const { return AgeFigure(*p.Ages); }
    Expected<std::string> operator()(const analyzer::OwnershipPicture& p) const { return OwnershipFigure(*p.Of); }
    Expected<std::string> operator()(const analyzer::PairGraphPicture& p) const {
      auto svg = CouplingGraphSVG(p.Pairs);
      RETURN_IF_ERROR(svg);
      // In print the drawing gives way to a line on the table after it, which lists the same pairs.
      return svg->empty()
                 ? ""
                 : "\n  <figure class=\"graph-figure\">" + *svg +
                       "<figcaption class=\"print-only\">The graph of these pairs is drawn on screen; the table "
                       "below lists every pair it draws.</figcaption></figure>";
    }
  };
  return std::visit(Draw{report}, picture);
}

}  // namespace

// Takes the last component of the path after removing trailing separators and the volume.
// "C:\work\app\" loses its last separator, then "C:", and gives "app". The trailing separators
// have to go first, or the last component would be empty. An empty path gives "." and "C:\", which
// has nothing left after its volume, gives a single backslash.
std::string repoNameOf(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && isSep(path.back())) path.remove_suffix(1);
  path.remove_prefix(volumeLen(path));
  size_t i = path.size();
  while (i > 0 && !isSep(path[i - 1])) --i;
  path.remove_prefix(i);
  if (path.empty()) return "\\";
  return std::string(path);
}

std::string Block::Hint() const {
  return tableHint(Returned(), Total);
}

// The pointer refers to an element of Blocks, so adding or removing blocks may invalidate it. The
// result is null when no block has the id.
const Block* ViewModel::Find(std::string_view id) const {
  for (const Block& b : Blocks) {
    if (b.Id == id) return &b;
  }
  return nullptr;
}

// With 10 rows of 42 it says "Showing top 10 of 42"; with 42 of 42 it says "42 item(s)". A total
// below the number of rows also takes the second form.
std::string tableHint(int64_t returned, int64_t total) {
  if (returned < total) return "Showing top " + std::to_string(returned) + " of " + std::to_string(total);
  return std::to_string(returned) + " item(s)";
}

// Numbers and dates share the class "num", reached by leaving the switch. There is no default
// case, so a compiler that checks enum switches can point out a kind that was not considered.
std::string cellClass(analyzer::CellKind k) {
  switch (k) {
    case analyzer::CellKind::Path:
      return "path";
    case analyzer::CellKind::Person:
      return "who";
    case analyzer::CellKind::Number:
    case analyzer::CellKind::Date:
      break;
  }
  return "num";
}

// Any other text, including an empty severity, gets the muted dot.
std::string severityDot(std::string_view severity) {
  if (severity == analyzer::SeverityWarning) return "dot-warn";
  if (severity == analyzer::SeverityCritical) return "dot-cost";
  return "dot-muted";
}

// std::tm counts years from 1900 and months from 0, so tm_year 125 with tm_mon 0 prints as
// 2025-01.
std::string formatGeneratedAt(const std::tm& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min);
  return buf;
}

ViewModel buildViewModel(const std::vector<analyzer::Section>& sections, const std::string& repoPath,
                         std::string_view version, const analyzer::Report& report) {
  // The other overload takes the time as an argument, so a caller that needs a fixed time can pass
  // its own.
  return buildViewModel(sections, repoPath, version, report, std::chrono::system_clock::now());
}

namespace {

// Items named in each list of the section; the rest are counted.
constexpr size_t kSinceNamed = 8;

// Tries the integer and the double in turn and takes what remains as a string. std::get throws if
// the value holds anything else, so a new type of summary value needs its own branch here.
std::string valueText(const std::optional<analyzer::SummaryValue>& v) {
  if (!v) return "none";
  if (const auto* i = std::get_if<int64_t>(&*v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&*v)) return platform::FormatFloatV(*d);
  return std::get<std::string>(*v);
}

Since::List sinceList(std::string heading, const analyzer::Analysis& a, const std::vector<platform::Json>& items) {
  Since::List l{std::move(heading), {}, ""};
  // Eleven items give eight names and "and 3 more"; with eight or fewer, More stays empty.
  for (size_t i = 0; i < items.size() && i < kSinceNamed; ++i) {
    std::vector<std::string> parts;
    // An item is named by the fields that identify it in its analysis, joined with " + " when
    // there are several. A field the item lacks counts as empty text.
    for (std::string_view field : a.Identity) parts.push_back(items[i].value(std::string(field), ""));
    l.Items.push_back(platform::Join(parts, " + "));
  }
  if (items.size() > kSinceNamed) l.More = "and " + std::to_string(items.size() - kSinceNamed) + " more";
  return l;
}

// Makes one row per compared analysis, and after it up to two lists naming the new and the
// resolved items. Changed items appear only as a number in the row.
Since sinceOf(const analyzer::Comparison& c) {
  Since s;
  s.File = c.File;
  s.Window = c.Before.PeriodStart + " \u2192 " + c.Before.PeriodEnd;
  s.Notes = c.Notes;
  for (const analyzer::AnalysisChange& a : c.Analyses) {
    Since::Row row;
    row.Title = std::string(a.Of->Title);
    // A severity that moved is shown as both sides, as in "warning → critical", with "none" for a
    // side that has no value. One that stayed is shown once, and the text stays empty when neither
    // side has one.
    if (a.Before != a.After) {
      row.Severity = (a.Before ? *a.Before : std::string("none")) + " \u2192 " + (a.After ? *a.After : "none");
    } else if (a.After) {
      row.Severity = *a.After;
    }
    // No severity now means no dot at all, since severityDot would turn empty text into the muted
    // dot.
    row.Dot = a.After ? severityDot(*a.After) : "";
    row.Worse = a.Worse();
    // Without identity fields the three counts stay empty instead of reading "0", which would
    // claim a comparison of items.
    if (!a.Of->Identity.empty()) {
      row.New = std::to_string(a.New.size());
      row.Resolved = std::to_string(a.Resolved.size());
      row.Changed = std::to_string(a.Changed.size());
    }
    std::vector<std::string> figures;
    for (const analyzer::FigureChange& f : a.Figures) {
      // Each figure reads as its key and both values, such as "files 10 → 12", where a missing
      // value is written as "none".
      figures.push_back(f.Key + " " + valueText(f.Before) + " \u2192 " + valueText(f.After));
    }
    row.Figures = platform::Join(figures, ", ");
    s.Rows.push_back(std::move(row));
    if (!a.New.empty()) s.Lists.push_back(sinceList("New in " + std::string(a.Of->Title), *a.Of, a.New));
    if (!a.Resolved.empty()) {
      s.Lists.push_back(sinceList("Resolved in " + std::string(a.Of->Title), *a.Of, a.Resolved));
    }
  }
  return s;
}

// Knowledge that has left, as three ranked tables: who left and how much they still lead, the
// files they lead, and what the most active authors would leave without a second owner.
std::vector<Block> formerBlocks(const analyzer::FormerContributors& f) {
  // The column lists below fix the order of the cells: the rows further down are written by
  // position, with nothing to check them against these. Moving a column means moving its cell in
  // the matching loop as well.
  static constexpr analyzer::Column kOwners[] = {{"Former contributor", "", analyzer::CellKind::Person},
                                                 {"Last commit", "", analyzer::CellKind::Date},
                                                 {"Files", "", analyzer::CellKind::Number},
                                                 {"Lines", "", analyzer::CellKind::Number},
                                                 {"Share of lines", "", analyzer::CellKind::Number}};
  static constexpr analyzer::Column kFiles[] = {{"File", "", analyzer::CellKind::Path},
                                                {"Main contributor", "", analyzer::CellKind::Person},
                                                {"Owns", "", analyzer::CellKind::Number},
                                                {"Lines", "", analyzer::CellKind::Number}};
  static constexpr analyzer::Column kCurrent[] = {{"Current author", "", analyzer::CellKind::Person},
                                                  {"Commits", "", analyzer::CellKind::Number},
                                                  {"Orphaned files", "", analyzer::CellKind::Number},
                                                  {"Lines", "", analyzer::CellKind::Number},
                                                  {"Share of lines", "", analyzer::CellKind::Number}};
  // These helpers give a cell its text and class together, so that numbers and shares get the same
  // class as the number columns they stand in.
  const auto cell = [](std::string text, analyzer::CellKind kind) { return Cell{std::move(text), cellClass(kind)}; };
  const auto num = [&](int64_t v) { return cell(std::to_string(v), analyzer::CellKind::Number); };
  const auto share = [&](double v) { return cell(analyzer::FormatPercent(v, 1), analyzer::CellKind::Number); };
  const std::string horizon = std::to_string(f.OwnershipMonths) + " months";

  Block owners;
  owners.Id = "former-contributors";
  owners.Title = "Knowledge that has left";
  owners.Ranked = true;
  const auto authors = [](int64_t n) { return std::to_string(n) + (n == 1 ? " author" : " authors"); };
  // The sentence joins two time spans: the date since which these authors made no commit, and the
  // number of months over which the main contributor is determined.
  owners.Lede = authors(f.Authors) + " made no commit since " + f.ActiveSince + "; " + std::to_string(f.OwnersFound) +
                " of them are still the main contributor (most commits over the last " + horizon + ") of " +
                std::to_string(f.FilesHeld) + " of the " + std::to_string(f.FilesInScope) +
                " tracked files in scope, " + std::to_string(f.LinesHeld) + " of " + std::to_string(f.LinesInScope) +
                " lines.";
  owners.Columns.assign(std::begin(kOwners), std::end(kOwners));
  for (const analyzer::FormerOwner& o : f.Owners) {
    owners.Rows.push_back({cell(o.Author, analyzer::CellKind::Person), cell(o.LastCommit, analyzer::CellKind::Date),
                           num(o.Files), num(o.Lines), share(o.LineShare)});
  }
  // The total is the count of owners found, which may exceed the rows in f.Owners; the hint then
  // says how many are shown.
  owners.Total = f.OwnersFound;

  Block files;
  files.Id = "former-contributors-files";
  files.Title = "Files led by former contributors";
  files.Ranked = true;
  files.Lede = "The largest first, with their main contributor's commits over the " + horizon + ".";
  files.Columns.assign(std::begin(kFiles), std::end(kFiles));
  for (const analyzer::HeldFile& h : f.Files) {
    files.Rows.push_back(
        {cell(h.Filepath, analyzer::CellKind::Path), cell(h.Owner, analyzer::CellKind::Person),
         cell(std::to_string(h.OwnerCommits) + "/" + std::to_string(h.TotalCommits), analyzer::CellKind::Number),
         num(h.Lines)});
  }
  files.Total = f.FilesHeld;

  Block current;
  current.Id = "if-they-left";
  current.Title = "If they left";
  current.Ranked = true;
  current.Lede =
      "The most active current authors by commits in the window, and the files they lead that no other current "
      "author knows (none has " +
      analyzer::FormatPercent(f.SecondOwnerShare, 0) + " of the file's commits over the " + horizon + ").";
  current.Columns.assign(std::begin(kCurrent), std::end(kCurrent));
  for (const analyzer::LeavingRisk& c : f.Current) {
    current.Rows.push_back({cell(c.Author, analyzer::CellKind::Person), num(c.WindowCommits), num(c.Files),
                            num(c.Lines), share(c.LineShare)});
  }
  // The total is the table's own length, so this hint gives a plain count and never "Showing top".
  current.Total = static_cast<int64_t>(current.Rows.size());
  return {std::move(owners), std::move(files), std::move(current)};
}

}  // namespace

// The order of the steps matters in two places: the former contributors' blocks need the ordinary
// blocks to be there already, and the pictures need the complete list of blocks.
ViewModel buildViewModel(const std::vector<analyzer::Section>& sections, const std::string& repoPath,
                         std::string_view version, const analyzer::Report& report,
                         std::chrono::system_clock::time_point now) {
  ViewModel vm;
  vm.RepoName = repoNameOf(repoPath);
  vm.RepoPath = repoPath;
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // localtime_r fills a tm owned by this call, where std::localtime would hand out shared storage.
  // The time shown is in the machine's local time zone.
  localtime_r(&secs, &local);
  // A page --as-of is the same page whenever it is made, and so names no time it was made.
  vm.GeneratedAt = report.Options.AsOf ? "not recorded (--as-of)" : formatGeneratedAt(local);
  vm.CLIVersion = std::string(version);
  vm.Options = report.Options;
  vm.PolicyLeftOut = analyzer::PolicyLeftOutLines(report);
  vm.Narrative.reserve(sections.size());
  for (const auto& s : sections) vm.Narrative.push_back({s, severityDot(s.Severity)});
  if (report.Baseline) vm.Since = sinceOf(*report.Baseline);

  for (const analyzer::Analysis* a : analyzer::AnalysesBy(&analyzer::Places::Cards)) {
    // Unlike the loop for the blocks, this one does not skip an analysis without a result, so the
    // Cards functions must cope with an empty one.
    for (analyzer::Figure& f : a->Cards(analyzer::ResultOrEmpty(report, a->Name), report)) {
      vm.Cards.push_back(std::move(f));
    }
  }
  for (const analyzer::Analysis* a : analyzer::AnalysesBy(&analyzer::Places::Block)) {
    const analyzer::Result* r = analyzer::ResultOf(report, a->Name);
    if (r == nullptr) continue;
    // An analysis that ran but has nothing to show gives nullopt here and so gets no section.
    if (auto b = blockOf(*a, *r, report.Options.MaxResults)) vm.Blocks.push_back(std::move(*b));
  }
  if (report.FormerContributors) {
    // After the knowledge silos, whose question they carry on.
    auto at = std::ranges::find(vm.Blocks, std::string_view("knowledge-silos"), &Block::Id);
    // Steps past the found block, so that the insertion lands right after it. When that block is
    // missing, the iterator is already at the end and must not be advanced; the new blocks then go
    // last.
    if (at != vm.Blocks.end()) ++at;
    std::vector<Block> former = formerBlocks(*report.FormerContributors);
    vm.Blocks.insert(at, std::make_move_iterator(former.begin()), std::make_move_iterator(former.end()));
  }
  if (report.Trends) vm.Activity = ActivityFigure(*report.Trends);
  // The pictures, beside the sections whose data they draw.
  for (const analyzer::Analysis* a : analyzer::AnalysesBy(&analyzer::Places::Block)) {
    const analyzer::Result* r = analyzer::ResultOf(report, a->Name);
    // Having no result and having no picture function are both ordinary cases, not errors.
    if (r == nullptr || a->PageFigure == nullptr) continue;
    auto figure = drawn(a->PageFigure(*r, report), report);
    if (!figure) {
      // A picture that cannot be drawn does not stop the view model: its section stays without
      // one, the error is kept and the loop goes on. FigureError holds one error, so a later
      // failure replaces an earlier one.
      vm.FigureError = figure.error();
      continue;
    }
    if (figure->empty()) continue;
    for (Block& b : vm.Blocks) {
      // The drawing is moved into the matching block, so no two blocks may share an id. If the
      // section was left out for lack of rows or figures, nothing matches and the drawing is
      // dropped.
      if (b.Id == a->PageId) b.Figure = std::move(*figure);
    }
  }
  return vm;
}

}  // namespace kestrova::report
