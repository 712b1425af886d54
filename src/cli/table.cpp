/*
 * Renders a report as aligned terminal tables and settles the width and color they use. For each
 * analysis with a result, renderTable has BodyOf turn it into columns and rows, Layout align and
 * narrow them, WithLinesUnder slip in the detail lines, and SinceLines add what moved since a
 * baseline. Trends and former contributors follow when the report has them. Widths are counted in
 * characters, not bytes, and Layout adds color codes only after padding, since they would
 * otherwise count as width.
 */
#include "cli/table.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include "analyses/knowledge_silos/former_contributors.h"
#include "analyzer/analyses.h"
#include "analyzer/baseline.h"
#include "cli/summary.h"
#include "cli/trends_view.h"
#include "platform/dates.h"
#include "platform/format.h"
#include "platform/strings.h"

namespace kestrova::cli {

namespace {

// Terminal escape sequences. kReset ends bold, dim and color alike, so styled pieces stand side by
// side and are not nested.
constexpr std::string_view kBold = "\033[1m", kDim = "\033[2m", kRed = "\033[31m", kYellow = "\033[33m",
                           kGreen = "\033[32m", kReset = "\033[0m";

// Counts character starts, so the three UTF-8 bytes of "…" take one column where size() would say
// three.
int Columns(std::string_view text) {
  return static_cast<int>(platform::CharacterStarts(text).size());
}

// Text wider than the width comes back whole. Without the max, a negative fill would become a huge
// size in the string constructor.
std::string Pad(const std::string& text, int width, bool right) {
  const int fill = std::max(0, width - Columns(text));
  return right ? std::string(fill, ' ') + text : text + std::string(fill, ' ');
}

std::string Int(int64_t v) {
  return std::to_string(v);
}

// Filled by position, as in {"Files", true} for a right-aligned column, so the order of the fields
// matters. Layout looks at path only when flexible is set.
struct Column {
  std::string head;
  bool right = false;     // numbers
  bool flexible = false;  // paths and names: shortened to fit
  bool path = false;      // shortened by dropping leading folders
};

// Rows under their heads, every column as wide as its widest cell, the flexible ones narrowed
// until the line fits.
std::string Layout(const std::vector<Column>& cols, const std::vector<std::vector<std::string>>& rows, int width,
                   const TableStyle& style) {
  const std::string indent = "  ", gap = "  ";
  // Each row must hold a cell for every column, because r[c] is read without a bounds check.
  std::vector<int> w(cols.size());
  for (size_t c = 0; c < cols.size(); ++c) {
    w[c] = Columns(cols[c].head);
    for (const auto& r : rows) w[c] = std::max(w[c], Columns(r[c]));
  }
  // The width of a full line: widths of 2, 30 and 7 make 2 + 2 + (2 + 30) + (2 + 7) = 45, so a
  // limit of 40 takes 5 from the flexible columns.
  int flexible = 0, total = static_cast<int>(indent.size());
  for (size_t c = 0; c < cols.size(); ++c) {
    total += w[c] + (c > 0 ? static_cast<int>(gap.size()) : 0);
    flexible += cols[c].flexible ? 1 : 0;
  }
  // Take the excess from the flexible columns, the widest first.
  while (total > width && flexible > 0) {
    // cols.size() stands for "none found yet", and a tie goes to the leftmost column. Flexible
    // widths of 30 and 20 with 14 too many first become 20 and 20, then shrink in turn to 18 and
    // 18.
    size_t widest = cols.size();
    for (size_t c = 0; c < cols.size(); ++c) {
      if (cols[c].flexible && (widest == cols.size() || w[c] > w[widest])) widest = c;
    }
    // If the widest flexible column is down to 8, no other can give more, and the lines stay wider
    // than asked.
    if (w[widest] <= 8) break;
    --w[widest];
    --total;
  }
  std::string out;
  auto line = [&](const std::vector<std::string>& cells, bool head) {
    std::string l = indent;
    for (size_t c = 0; c < cols.size(); ++c) {
      if (c > 0) l += gap;
      std::string cell = cells[c];
      // Only flexible columns can be narrower than their cells, so the others need no cut. A path
      // loses leading folders, other text its middle.
      if (cols[c].flexible) cell = cols[c].path ? ShortenPath(cell, w[c]) : ShortenMiddle(cell, w[c]);
      l += Pad(cell, w[c], cols[c].right);
    }
    while (l.ends_with(' ')) l.pop_back();
    // Color goes on after the trailing spaces are trimmed; with the reset code at the end, the
    // trim would find no space to remove.
    if (head && style.Color) l = std::string(kDim) + l + std::string(kReset);
    out += l + "\n";
  };
  std::vector<std::string> heads;
  for (const auto& c : cols) heads.push_back(c.head);
  line(heads, true);
  for (const auto& r : rows) line(r, false);
  return out;
}

// "name · severity · shown of total": the first line of each analysis.
std::string Heading(std::string_view name, const std::string& severity, const std::string& count,
                    const TableStyle& style, const std::string& was) {
  std::string sev = severity;
  if (style.Color && !severity.empty()) {
    // Any level other than critical or warning is shown in green.
    const std::string_view color = severity == analyzer::SeverityCritical  ? kRed
                                   : severity == analyzer::SeverityWarning ? kYellow
                                                                           : kGreen;
    sev = std::string(color) + severity + std::string(kReset);
  }
  std::string head = style.Color ? std::string(kBold) + std::string(name) + std::string(kReset) : std::string(name);
  // An empty part is dropped together with its separator, so callers pass "" for what does not
  // apply. A full heading reads "hotspots · warning · was info · 10 of 42".
  for (const std::string& part : {sev, was, count}) {
    if (!part.empty()) head += " \u00b7 " + part;
  }
  return head + "\n";
}

// The lines under an analysis that say what else moved since the baseline: resolved items, and
// summary figures.
std::string SinceLines(const analyzer::AnalysisChange& change, const TableStyle& style) {
  std::string out;
  if (!change.Resolved.empty()) {
    std::vector<std::string> names;
    for (const platform::Json& item : change.Resolved) {
      // An item identified by two fields is named by both, as in "a.cpp + b.cpp".
      std::vector<std::string> parts;
      for (std::string_view field : change.Of->Identity) parts.push_back(item.value(std::string(field), ""));
      names.push_back(platform::VisibleText(platform::Join(parts, " + ")));
    }
    // As many names as the line holds, the first always.
    const std::string label = "  resolved since the baseline: ";
    std::string line = label;
    size_t named = 0;
    for (const std::string& name : names) {
      // The ending the line would need if it stopped after this name: with 5 names and 2 already
      // placed, taking the third leaves " and 2 more".
      const std::string more = " and " + Int(static_cast<int64_t>(names.size() - named - 1)) + " more";
      const std::string next = (named == 0 ? "" : ", ") + name;
      // Room for that ending is reserved while names remain after this one; the last name needs
      // none.
      if (named > 0 && Columns(line + next) + (named + 1 < names.size() ? Columns(more) : 0) > style.Width) break;
      line += next;
      ++named;
    }
    if (named < names.size()) line += " and " + Int(static_cast<int64_t>(names.size() - named)) + " more";
    // The first name is taken whatever its length, so the line may still need a cut. The label has
    // 31 characters, so the limit never falls below 39 and part of a name stays readable.
    out += ShortenMiddle(line, std::max(style.Width, Columns(label) + 8)) + "\n";
  }
  std::vector<std::string> figures;
  for (const analyzer::FigureChange& f : change.Figures) {
    figures.push_back(f.Key + " " + (f.Before ? summaryValueText(*f.Before) : "none") + " \u2192 " +
                      (f.After ? summaryValueText(*f.After) : "none"));
  }
  if (!figures.empty()) out += "  since the baseline: " + platform::Join(figures, ", ") + "\n";
  return out;
}

// The rows of a list analysis, or of a single record as "what  value" pairs.
struct Body {
  std::vector<Column> cols;
  std::vector<std::vector<std::string>> rows;
  size_t listed = 0;                            // records in the result's list (0 for a single record)
  std::vector<std::vector<std::string>> under;  // per row, the lines shown under it (Analysis::ItemLines)
};

// The laid-out rows with each row's lines under it, indented past the rank.
std::string WithLinesUnder(const std::string& laid, const std::vector<std::vector<std::string>>& under, int width) {
  std::string out;
  size_t row = 0;
  for (size_t at = 0; at < laid.size();) {
    const size_t nl = laid.find('\n', at);
    const size_t end = nl == std::string::npos ? laid.size() : nl + 1;
    out.append(laid, at, end - at);
    at = end;
    // The first line holds the heads.
    if (row > 0 && row <= under.size()) {
      for (const std::string& line : under[row - 1]) out += ShortenMiddle("        " + line, width) + "\n";
    }
    ++row;
  }
  return out;
}

// An analysis with Rows becomes a ranked list, one with Figures becomes label and value pairs, and
// one with neither gives an empty body, which renderTable reports as nothing found. A rows value
// of 0 or less sets no limit on the list. The leading "#" column is also how renderTable
// recognises a list.
Body BodyOf(const analyzer::Analysis& a, const analyzer::Result& r, int64_t rows,
            const analyzer::AnalysisChange* change) {
  Body b;
  if (a.Rows != nullptr) {
    std::vector<std::vector<std::string>> all = a.Rows(r.Items, analyzer::View::Table);
    // Taken before the limit on rows applies, so that the heading can say "10 of 42".
    b.listed = all.size();
    b.cols.push_back(Column{"#", true});
    for (const analyzer::Column& c : a.Columns) {
      // Paths and people's names may be narrowed; other kinds of cell keep their full width.
      const bool text = c.Kind == analyzer::CellKind::Path || c.Kind == analyzer::CellKind::Person;
      b.cols.push_back(
          Column{std::string(c.Table), c.Kind == analyzer::CellKind::Number, text, c.Kind == analyzer::CellKind::Path});
    }
    // Against a baseline, a list says how each of its items stands: rows and items are in one order.
    const bool since = change != nullptr && !a.Identity.empty();
    // The JSON form is needed only for the since column. It is read by row index below, so it must
    // keep the order of the rows.
    const platform::Json items = since ? analyzer::AsWritten(r.Items) : platform::Json();
    if (since) b.cols.push_back(Column{"since", true});
    int64_t n = 0;
    for (auto& cells : all) {
      if (rows > 0 && n >= rows) break;
      // The increment comes first: n is the rank shown, from 1, and n - 1 the index into the items
      // for the rest of this pass.
      std::vector<std::string> row{Int(++n)};
      for (const std::string& c : cells) row.push_back(platform::VisibleText(c));
      if (since) row.push_back(SinceCell(*change, items.at(static_cast<size_t>(n - 1))));
      b.rows.push_back(std::move(row));
      if (a.ItemLines != nullptr) {
        std::vector<std::string> lines = a.ItemLines(r.Items, static_cast<size_t>(n - 1), analyzer::View::Table);
        for (std::string& l : lines) l = platform::VisibleText(l);
        // Pushed even when there are no lines, so that under keeps one entry per row and
        // WithLinesUnder stays in step.
        b.under.push_back(std::move(lines));
      }
    }
  } else if (a.Figures != nullptr) {
    b.cols = {Column{"what"}, Column{"value", true}};
    for (analyzer::Figure& f : a.Figures(r, analyzer::View::Table, rows)) {
      b.rows.push_back({platform::VisibleText(f.Label), platform::VisibleText(f.Value)});
    }
  }
  return b;
}

}  // namespace

// The change column's cell for an item: "new", the first count that moved as "+3" or "-2", "changed"
// when only other figures moved, "" when nothing did.
std::string SinceCell(const analyzer::AnalysisChange& change, const platform::Json& item) {
  const std::string_view state = analyzer::StateOf(change, item);
  if (state == "new") return "new";
  const analyzer::ItemChange* moved = analyzer::ChangeOf(change, item);
  if (moved == nullptr) return "";
  for (const analyzer::FigureChange& f : moved->Figures) {
    // Only a figure that is an integer on both sides can give a difference; fractions, texts and
    // figures missing on one side are passed over.
    const auto* before = f.Before ? std::get_if<int64_t>(&*f.Before) : nullptr;
    const auto* after = f.After ? std::get_if<int64_t>(&*f.After) : nullptr;
    // A negative number brings its own sign, so only a rise needs one added: 500 to 585 gives
    // "+85", 12 to 9 gives "-3".
    if (before != nullptr && after != nullptr) return (*after > *before ? "+" : "") + Int(*after - *before);
  }
  return "changed";
}

// An empty noColor counts as not set, while any other text turns color off, even "0".
bool UseColor(bool terminal, const char* noColor) {
  return terminal && (noColor == nullptr || *noColor == '\0');
}

// Cuts at character starts, so no multi-byte character is split. The odd character goes to the
// tail: "abcdefghij" at width 6 keeps 2 in front and 3 behind, giving "ab…hij".
std::string ShortenMiddle(std::string_view text, int width) {
  const std::vector<size_t> starts = platform::CharacterStarts(text);
  const int n = static_cast<int>(starts.size());
  if (n <= width) return std::string(text);
  // Also guards the indexing below: at width 1 the tail would be 0 long and starts[n] would lie
  // past the end.
  if (width <= 1) return width == 1 ? "\u2026" : "";
  const int keep = width - 1;
  const int head = keep / 2, tail = keep - head;
  const size_t headEnd = starts[static_cast<size_t>(head)];
  const size_t tailStart = starts[static_cast<size_t>(n - tail)];
  return std::string(text.substr(0, headEnd)) + "\u2026" + std::string(text.substr(tailStart));
}

// Drops as few leading folders as will fit, trying the slashes from the left. "src/cli/table.cpp"
// becomes "…/cli/table.cpp" at width 15 and "…/table.cpp" at 12. At 8 not even the name fits, so
// its end is kept: "…ble.cpp".
std::string ShortenPath(std::string_view path, int width) {
  if (Columns(path) <= width) return std::string(path);
  if (width <= 0) return "";
  const std::string_view dropped = "\u2026/";
  // If the path has no slash or ends in one, there is no separate last name, and the whole path is
  // cut from the front instead.
  const size_t last = path.rfind('/');
  for (size_t slash = path.find('/'); slash != std::string_view::npos && slash + 1 < path.size();
       slash = path.find('/', slash + 1)) {
    const std::string_view rest = path.substr(slash + 1);
    if (Columns(dropped) + Columns(rest) <= width) return std::string(dropped) + std::string(rest);
  }
  // The name's end says most of what it is: its extension, a _test or a .min.
  const std::string_view name =
      last == std::string_view::npos || last + 1 == path.size() ? path : path.substr(last + 1);
  const std::vector<size_t> starts = platform::CharacterStarts(name);
  const size_t keep = std::min(starts.size(), static_cast<size_t>(width - 1));
  // At width 1 nothing is kept but the ellipsis; the test avoids reading starts one past its end.
  return "\u2026" + std::string(keep == 0 ? std::string_view() : name.substr(starts[starts.size() - keep]));
}

// Accepts digits alone: "120" gives 120 and "0080" gives 80, while null, "", "-5", "80x" and "000"
// give nullopt and leave the default to the caller.
std::optional<int> ColumnsVariable(const char* value) {
  const std::string_view given = value == nullptr ? "" : value;
  if (given.empty() || given.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const size_t digits = given.find_first_not_of('0');
  if (digits == std::string_view::npos) return std::nullopt;
  // More digits than an int holds is still a width wider than any line.
  if (given.size() - digits > 9) return std::numeric_limits<int>::max();
  // At most nine digits are left, so the value fits a 32-bit int and std::stoi cannot go out of
  // range.
  return std::stoi(std::string(given.substr(digits)));
}

// A positive flag wins over everything and is clamped to fit an int. The variable is consulted
// only when the output is not a terminal.
int TableWidth(int64_t flag, bool terminal, int terminalColumns, const char* columnsVariable) {
  if (flag > 0) return static_cast<int>(std::min<int64_t>(flag, std::numeric_limits<int>::max()));
  // A terminal width under 40, zero included, is not used; 80 takes its place.
  if (terminal) return terminalColumns >= 40 ? terminalColumns : 80;
  return ColumnsVariable(columnsVariable).value_or(80);
}
namespace {

// Knowledge that has left: the former contributors by the files they still lead, then what each of
// the most active authors would orphan.
std::string FormerBlock(const analyzer::FormerContributors& f, const TableStyle& style) {
  const auto share = [](double v) { return analyzer::FormatPercent(v, 1); };
  std::string out =
      "\n" + Heading("former_contributors", "",
                     Int(f.Authors) + " left, " + Int(f.FilesHeld) + " of " + Int(f.FilesInScope) + " files", style,
                     "");
  out += ShortenMiddle("  left: no commit since " + f.ActiveSince + "; a file's: most commits in " +
                           Int(f.OwnershipMonths) + " months",
                       style.Width) +
         "\n";
  std::vector<std::vector<std::string>> rows;
  for (const analyzer::FormerOwner& o : f.Owners) {
    // The row limit shortens this list only; the heading still gives the full f.Authors, and the
    // current authors below are all listed. A limit of 0 or less means none.
    if (style.Rows > 0 && static_cast<int64_t>(rows.size()) >= style.Rows) break;
    rows.push_back({platform::VisibleText(o.Author), o.LastCommit, Int(o.Files), Int(o.Lines), share(o.LineShare)});
  }
  if (rows.empty()) {
    out += "  (no file is led by a former contributor)\n";
  } else {
    out += Layout(
        {{"Former contributor", false, true}, {"Last commit"}, {"Files", true}, {"Lines", true}, {"Of lines", true}},
        rows, style.Width, style);
  }
  // The vector is reused for the second table and must lose the first one's rows.
  rows.clear();
  for (const analyzer::LeavingRisk& c : f.Current) {
    rows.push_back(
        {platform::VisibleText(c.Author), Int(c.WindowCommits), Int(c.Files), Int(c.Lines), share(c.LineShare)});
  }
  if (!rows.empty()) {
    out += ShortenMiddle("  if they left, files no other current author knows:", style.Width) + "\n";
    out += Layout(
        {{"Current author", false, true}, {"Commits", true}, {"Orphaned", true}, {"Lines", true}, {"Of lines", true}},
        rows, style.Width, style);
  }
  return out;
}

}  // namespace

std::string renderTable(const std::string& repoPath, int64_t months, const analyzer::Report& report,
                        const TableStyle& style) {
  // Looked up by name in the loop over the analyses; one without an entry gets a heading without a
  // level.
  std::map<std::string_view, std::string> severity;
  for (const analyzer::SectionSeverity& s : analyzer::SectionSeverities(report)) severity[s.Of->Name] = s.Level;
  const std::string title = "Kestrova \u00b7 " + platform::VisibleText(repoPath) + " \u00b7 " +
                            analyzer::WindowText(months, report.Options, true);
  std::string out = ShortenMiddle(title, style.Width) + "\n";
  // On a line of its own, so that a long title cut to the width never cuts the end away.
  if (report.Options.AsOf) out += "Window ends: " + analyzer::WindowEndText(*report.Options.AsOf) + "\n";
  for (const analyzer::ScopeLine& line : analyzer::ScopeLines(report.Options)) {
    out += ShortenMiddle(line.Label + ": " + platform::VisibleText(line.Value), style.Width) + "\n";
  }
  for (const analyzer::ScopeLine& line : analyzer::PolicyLeftOutLines(report)) {
    out += ShortenMiddle(line.Label + ": " + platform::VisibleText(line.Value), style.Width) + "\n";
  }
  if (report.Baseline) {
    const analyzer::Comparison& c = *report.Baseline;
    out += ShortenMiddle("Baseline: " + platform::VisibleText(c.File) + " (" +
                             platform::VisibleText(c.Before.PeriodStart) + " to " +
                             platform::VisibleText(c.Before.PeriodEnd) + ")",
                         style.Width) +
           "\n";
    for (const std::string& note : c.Notes) out += "  " + platform::VisibleText(note) + "\n";
  }
  for (const analyzer::Analysis& a : analyzer::Analyses()) {
    const analyzer::Result* r = analyzer::ResultOf(report, a.Name);
    if (r == nullptr) continue;
    // Null without a baseline, so each use below tests it first.
    const analyzer::AnalysisChange* change = report.Baseline ? report.Baseline->Of(a.Name) : nullptr;
    const Body body = BodyOf(a, *r, style.Rows, change);
    std::string count;
    // Only a list starts with the "#" column; a single record gets no "shown of total".
    if (!body.cols.empty() && body.cols.front().head == "#") {
      const int64_t total = analyzer::ItemsFound(a.Name, *r, report.Options.MaxResults);
      // The larger of the two figures is used, so the total is never below the number of rows the
      // result lists.
      count = Int(static_cast<int64_t>(body.rows.size())) + " of " + Int(std::max<int64_t>(total, body.listed));
    }
    const auto sev = severity.find(a.Name);
    std::string was;
    if (change != nullptr && change->Before != change->After) {
      was = "was " + (change->Before ? *change->Before : std::string("nothing to say"));
    }
    // Extends the count to "10 of 42, 2 new, 1 resolved". Items that merely changed are left to
    // the since column.
    if (change != nullptr && !a.Identity.empty() && (!change->New.empty() || !change->Resolved.empty())) {
      count += (count.empty() ? "" : ", ") + Int(static_cast<int64_t>(change->New.size())) + " new, " +
               Int(static_cast<int64_t>(change->Resolved.size())) + " resolved";
    }
    out += "\n" + Heading(a.Name, sev == severity.end() ? "" : sev->second, count, style, was);
    if (body.rows.empty()) {
      out += "  (nothing found)\n";
    } else {
      out += WithLinesUnder(Layout(body.cols, body.rows, style.Width, style), body.under, style.Width);
    }
    if (change != nullptr) out += SinceLines(*change, style);
  }
  if (report.Trends) out += TrendsBlock(*report.Trends, style);
  if (report.FormerContributors) out += FormerBlock(*report.FormerContributors, style);
  return out;
}

}  // namespace kestrova::cli
