#include "report/view_model.h"

#include <cstdio>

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
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    return 2;
  }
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
  if (a.Rows != nullptr) {
    b.Ranked = true;
    b.Columns.assign(a.Columns.begin(), a.Columns.end());
    for (auto& cells : a.Rows(r.Items, analyzer::View::Page)) {
      std::vector<Cell> row;
      for (size_t c = 0; c < cells.size() && c < a.Columns.size(); ++c) {
        row.push_back({std::move(cells[c]), cellClass(a.Columns[c].Kind)});
      }
      if (a.ItemLines != nullptr && !row.empty()) {
        row.front().Notes = a.ItemLines(r.Items, b.Rows.size(), analyzer::View::Page);
      }
      b.Rows.push_back(std::move(row));
    }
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

// A picture as the page's HTML, "" for none.
Expected<std::string> drawn(const analyzer::Picture& picture) {
  struct Draw {
    Expected<std::string> operator()(std::monostate) const { return ""; }
    Expected<std::string> operator()(const analyzer::ChangeMapPicture& p) const { return ChangeMapFigure(*p.Files); }
    Expected<std::string> operator()(const analyzer::OwnershipPicture& p) const { return OwnershipFigure(*p.Of); }
    Expected<std::string> operator()(const analyzer::PairGraphPicture& p) const {
      auto svg = CouplingGraphSVG(p.Pairs);
      RETURN_IF_ERROR(svg);
      return svg->empty() ? "" : "\n  <figure class=\"graph-figure\">" + *svg + "</figure>";
    }
  };
  return std::visit(Draw{}, picture);
}

}  // namespace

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

const Block* ViewModel::Find(std::string_view id) const {
  for (const Block& b : Blocks) {
    if (b.Id == id) return &b;
  }
  return nullptr;
}

std::string tableHint(int64_t returned, int64_t total) {
  if (returned < total) return "Showing top " + std::to_string(returned) + " of " + std::to_string(total);
  return std::to_string(returned) + " item(s)";
}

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

std::string severityDot(std::string_view severity) {
  if (severity == analyzer::SeverityWarning) return "dot-warn";
  if (severity == analyzer::SeverityCritical) return "dot-cost";
  return "dot-muted";
}

std::string formatGeneratedAt(const std::tm& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min);
  return buf;
}

ViewModel buildViewModel(const std::vector<analyzer::Section>& sections, const std::string& repoPath,
                         std::string_view version, const analyzer::Report& report) {
  return buildViewModel(sections, repoPath, version, report, std::chrono::system_clock::now());
}

namespace {

// Items named in each list of the section; the rest are counted.
constexpr size_t kSinceNamed = 8;

std::string valueText(const std::optional<analyzer::SummaryValue>& v) {
  if (!v) return "none";
  if (const auto* i = std::get_if<int64_t>(&*v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&*v)) return platform::FormatFloatV(*d);
  return std::get<std::string>(*v);
}

Since::List sinceList(std::string heading, const analyzer::Analysis& a, const std::vector<platform::Json>& items) {
  Since::List l{std::move(heading), {}, ""};
  for (size_t i = 0; i < items.size() && i < kSinceNamed; ++i) {
    std::vector<std::string> parts;
    for (std::string_view field : a.Identity) parts.push_back(items[i].value(std::string(field), ""));
    l.Items.push_back(platform::Join(parts, " + "));
  }
  if (items.size() > kSinceNamed) l.More = "and " + std::to_string(items.size() - kSinceNamed) + " more";
  return l;
}

Since sinceOf(const analyzer::Comparison& c) {
  Since s;
  s.File = c.File;
  s.Window = c.Before.PeriodStart + " \u2192 " + c.Before.PeriodEnd;
  s.Notes = c.Notes;
  for (const analyzer::AnalysisChange& a : c.Analyses) {
    Since::Row row;
    row.Title = std::string(a.Of->Title);
    if (a.Before != a.After) {
      row.Severity = (a.Before ? *a.Before : std::string("none")) + " \u2192 " + (a.After ? *a.After : "none");
    } else if (a.After) {
      row.Severity = *a.After;
    }
    row.Dot = a.After ? severityDot(*a.After) : "";
    row.Worse = a.Worse();
    if (!a.Of->Identity.empty()) {
      row.New = std::to_string(a.New.size());
      row.Resolved = std::to_string(a.Resolved.size());
      row.Changed = std::to_string(a.Changed.size());
    }
    std::vector<std::string> figures;
    for (const analyzer::FigureChange& f : a.Figures) {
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

}  // namespace

ViewModel buildViewModel(const std::vector<analyzer::Section>& sections, const std::string& repoPath,
                         std::string_view version, const analyzer::Report& report,
                         std::chrono::system_clock::time_point now) {
  ViewModel vm;
  vm.RepoName = repoNameOf(repoPath);
  vm.RepoPath = repoPath;
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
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
    for (analyzer::Figure& f : a->Cards(analyzer::ResultOrEmpty(report, a->Name), report)) {
      vm.Cards.push_back(std::move(f));
    }
  }
  for (const analyzer::Analysis* a : analyzer::AnalysesBy(&analyzer::Places::Block)) {
    const analyzer::Result* r = analyzer::ResultOf(report, a->Name);
    if (r == nullptr) continue;
    if (auto b = blockOf(*a, *r, report.Options.MaxResults)) vm.Blocks.push_back(std::move(*b));
  }
  if (report.Trends) vm.Activity = ActivityFigure(*report.Trends);
  // The pictures, beside the sections whose data they draw.
  for (const analyzer::Analysis* a : analyzer::AnalysesBy(&analyzer::Places::Block)) {
    const analyzer::Result* r = analyzer::ResultOf(report, a->Name);
    if (r == nullptr || a->PageFigure == nullptr) continue;
    auto figure = drawn(a->PageFigure(*r, report));
    if (!figure) {
      vm.FigureError = figure.error();
      continue;
    }
    if (figure->empty()) continue;
    for (Block& b : vm.Blocks) {
      if (b.Id == a->PageId) b.Figure = std::move(*figure);
    }
  }
  return vm;
}

}  // namespace kestrova::report
