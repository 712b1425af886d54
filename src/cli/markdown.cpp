/*
 * Builds one Markdown document as a string, within a byte limit. renderMarkdown appends the blocks
 * in a fixed order: title, scope list, severity table, a section for each analysis that has a
 * result, former contributors, footer; Findings and SinceLines supply the parts of a section.
 * Outside text goes through EscapeMarkdown exactly once, before Row and Rule put their own markup
 * around it. A document over the limit is shortened by CutAtLine, which knows tables and headings
 * by how their lines begin, so it depends on what Row, Rule and EscapeMarkdown write.
 */
#include "cli/markdown.h"

#include <algorithm>
#include <map>
#include <vector>

#include "analyses/knowledge_silos/former_contributors.h"
#include "analyzer/analyses.h"
#include "analyzer/baseline.h"
#include "analyzer/display.h"
#include "cli/summary.h"
#include "cli/table.h"
#include "platform/strings.h"

namespace kestrova::cli {

namespace {

// Invisible and of no width, so the text looks unchanged, but it takes three bytes in UTF-8 and
// counts towards the limit.
constexpr std::string_view kWordJoiner = "\u2060";

// The 32 ASCII signs that Markdown lets a backslash escape. Before any other character the
// backslash itself would show, so the set must not grow. The bytes of a multi-byte UTF-8 character
// match no range and pass untouched.
bool Punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
// A plain range instead of std::isdigit, which is undefined for the negative values a char can
// have inside UTF-8 text.
bool Digit(char c) {
  return c >= '0' && c <= '9';
}
bool Alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool Alnum(char c) {
  return Digit(c) || Alpha(c);
}
// Folds only text, so word must already be in lower case: "GH" matches "gh".
bool Lower(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != word[i]) return false;
  }
  return true;
}

// The cells must be escaped already and hold no line break: a raw "|" would open another cell.
// {"a", "b"} gives "| a | b |".
std::string Row(const std::vector<std::string>& cells) {
  std::string line = "|";
  for (const std::string& c : cells) line += " " + c + " |";
  return line + "\n";
}

// The line under a table's head: numbers to the right.
std::string Rule(const std::vector<bool>& right) {
  // Needs one entry per head cell, or the lines are not read as a table. {false, true} gives "|
  // --- | ---: |"; CutAtLine recognises the line by its "| ---" start, so the two must change
  // together.
  std::string line = "|";
  for (bool r : right) line += r ? " ---: |" : " --- |";
  return line + "\n";
}

// Worded to follow "was" in the severity table, for an analysis that had no severity in the
// baseline.
std::string SeverityText(const std::optional<analyzer::Severity>& s) {
  return s ? *s : "nothing to say";
}

// An analysis's findings as a table, or "" when it found nothing; `shown` counts the rows.
std::string Findings(const analyzer::Analysis& a, const analyzer::Result& r, int64_t rows,
                     const analyzer::AnalysisChange* change, int64_t& shown) {
  // These three must stay in step: a column added to heads needs its entry in right and a cell in
  // each row of body. An analysis with neither Rows nor Figures leaves body empty.
  std::vector<std::string> heads;
  std::vector<bool> right;
  std::vector<std::vector<std::string>> body;
  if (a.Rows != nullptr) {
    heads.push_back("\\#");
    right.push_back(true);
    for (const analyzer::Column& c : a.Columns) {
      heads.push_back(EscapeMarkdown(c.Table));
      right.push_back(c.Kind == analyzer::CellKind::Number);
    }
    // Rows and items are in one order.
    const bool since = change != nullptr && !a.Identity.empty();
    // Converted once for all rows, and left empty without the "since" column, so the loop may read
    // it only under the same flag.
    const platform::Json items = since ? analyzer::AsWritten(r.Items) : platform::Json();
    if (since) {
      heads.push_back("since");
      right.push_back(true);
    }
    for (const std::vector<std::string>& cells : a.Rows(r.Items, analyzer::View::Table)) {
      // body.size() is both the number of rows done and the index of the current item. With rows
      // at 5 the sixth item ends the loop; a value below 1 lets them all through.
      if (rows > 0 && static_cast<int64_t>(body.size()) >= rows) break;
      std::vector<std::string> row{std::to_string(static_cast<int64_t>(body.size()) + 1)};
      for (const std::string& c : cells) row.push_back(EscapeMarkdown(c));
      // The first line under the item (a hotspot's top function) joins its first cell.
      if (a.ItemLines != nullptr && row.size() > 1) {
        // Cell 0 is the row's number, so the item's own first cell is row[1]; the size check
        // covers an item without cells.
        const std::vector<std::string> under = a.ItemLines(r.Items, body.size(), analyzer::View::Table);
        if (!under.empty()) row[1] += " \u00b7 " + EscapeMarkdown(under.front());
      }
      if (since) row.push_back(EscapeMarkdown(SinceCell(*change, items.at(body.size()))));
      body.push_back(std::move(row));
    }
  } else if (a.Figures != nullptr) {
    heads = {"what", "value"};
    right = {false, true};
    // The row limit is handed to Figures; the loop adds whatever comes back.
    for (const analyzer::Figure& f : a.Figures(r, analyzer::View::Table, rows)) {
      body.push_back({EscapeMarkdown(f.Label), EscapeMarkdown(f.Value)});
    }
  }
  // Set before the early return, so that an empty table still reports 0 to the caller.
  shown = static_cast<int64_t>(body.size());
  if (body.empty()) return "";
  std::string out = Row(heads) + Rule(right);
  for (const auto& row : body) out += Row(row);
  return out;
}

// What else moved in an analysis since the baseline: its resolved items (the first few named) and
// its summary figures.
std::string SinceLines(const analyzer::AnalysisChange& change) {
  constexpr size_t kNamed = 5;
  std::string out;
  if (!change.Resolved.empty()) {
    std::vector<std::string> names;
    for (const platform::Json& item : change.Resolved) {
      // Stops at five names; the rest are only counted. Eight resolved items give five names and "
      // and 3 more".
      if (names.size() == kNamed) break;
      std::vector<std::string> parts;
      // An identity may have several fields, joined by " + " into one name; a field the item lacks
      // becomes an empty part.
      for (std::string_view field : change.Of->Identity) parts.push_back(item.value(std::string(field), ""));
      names.push_back(EscapeMarkdown(platform::Join(parts, " + ")));
    }
    std::string line = "Resolved since the baseline: " + platform::Join(names, ", ");
    if (change.Resolved.size() > names.size())
      line += " and " + std::to_string(static_cast<int64_t>(change.Resolved.size() - names.size())) + " more";
    out += line + "\n\n";
  }
  std::vector<std::string> figures;
  for (const analyzer::FigureChange& f : change.Figures) {
    figures.push_back(EscapeMarkdown(f.Key) + " " + EscapeMarkdown(f.Before ? summaryValueText(*f.Before) : "none") +
                      " \u2192 " + EscapeMarkdown(f.After ? summaryValueText(*f.After) : "none"));
  }
  if (!figures.empty()) out += "Since the baseline: " + platform::Join(figures, ", ") + "\n\n";
  return out;
}

// The report cut at a line to leave `budget` bytes, never after a table's head without its rule
// line nor after a heading with nothing under it.
std::string CutAtLine(const std::string& text, size_t budget) {
  // The views point into text, and are copied to out before the function returns.
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  size_t used = 0;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    // The line keeps its line break, so that used counts every byte. With a budget of 10, lines of
    // 6 and 5 bytes leave only the first, since 11 is too much.
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    if (used + line.size() > budget) break;
    used += line.size();
    lines.push_back(line);
    rest.remove_prefix(line.size());
  }
  // rest now begins with the first line that did not fit. If that is a rule line, the last line
  // kept is its table head, which would show as plain text. A data row cannot be mistaken for one,
  // because its hyphens are escaped. Dropping the head comes first, as it uncovers the blank line
  // and heading that the loop below removes.
  const bool ruleCut = rest.starts_with("| ---");
  if (ruleCut && !lines.empty()) lines.pop_back();
  while (!lines.empty() && (lines.back() == "\n" || lines.back().starts_with("#"))) lines.pop_back();
  std::string out;
  for (std::string_view l : lines) out += l;
  return out;
}

}  // namespace

std::string EscapeMarkdown(std::string_view raw) {
  // Done before the loop, so that a backslash written for a control character is escaped in its
  // turn.
  const std::string text = platform::VisibleText(raw);
  // Past the end this gives '\0', which is no digit, letter or sign, so the tests that look ahead
  // need no bounds check.
  const auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!Punctuation(c)) {
      out += c;
      continue;
    }
    // The joiner goes before the dot here, splitting "www" from it; the other cases put it after
    // the sign. i >= 3 keeps the start of substr from wrapping below zero.
    if (c == '.' && i >= 3 && Lower(std::string_view(text).substr(i - 3, 3), "www")) out += kWordJoiner;
    out += '\\';
    out += c;
    // These tests look at the raw text, not at out, where backslashes already stand between the
    // signs.
    const bool scheme = c == ':' && at(i + 1) == '/' && at(i + 2) == '/';
    const bool mention = c == '@' && Alnum(at(i + 1));
    // GitHub's #1 and GH-1; GitLab's !1 (merge request), &1 (epic), $1 (snippet), ~label and
    // %milestone; an emoji shortcode's :name (not a time's :06).
    const bool reference = (c == '#' || c == '!' || c == '&' || c == '$' ||
                            (c == '-' && i >= 2 && Lower(std::string_view(text).substr(i - 2, 2), "gh"))) &&
                           Digit(at(i + 1));
    // A sign followed by a space needs no joiner: "50% of" gets only its backslash.
    const bool label = (c == '~' || c == '%') && (Alnum(at(i + 1)) || at(i + 1) == '"');
    const bool emoji = c == ':' && (Alpha(at(i + 1)) || at(i + 1) == '+' || at(i + 1) == '_');
    // Placed after the escaped sign, it parts the sign from what follows: "#12" becomes a
    // backslash, "#", the joiner and "12".
    if (scheme || mention || reference || label || emoji) out += kWordJoiner;
  }
  return out;
}

std::string renderMarkdown(const std::string& repoPath, int64_t months, const analyzer::Report& report,
                           std::string_view version, const MarkdownStyle& style) {
  std::string out =
      "## Kestrova \u00b7 " + EscapeMarkdown(repoPath) + " \u00b7 " +
      EscapeMarkdown(analyzer::WindowText(months, report.Options, true)) +
      (report.Options.AsOf ? " to " + EscapeMarkdown(analyzer::WindowEndText(*report.Options.AsOf)) : "") + "\n\n";
  // Gathered apart from out, so that an empty list adds nothing and a filled one is closed by a
  // blank line before the table.
  std::string scope;
  for (const std::vector<analyzer::ScopeLine>& lines :
       {analyzer::ScopeLines(report.Options), analyzer::PolicyLeftOutLines(report)}) {
    for (const analyzer::ScopeLine& line : lines) {
      scope += "- " + EscapeMarkdown(line.Label) + ": " + EscapeMarkdown(line.Value) + "\n";
    }
  }
  if (report.Baseline) {
    const analyzer::Comparison& c = *report.Baseline;
    scope += "- Baseline: " + EscapeMarkdown(c.File) + " (" + EscapeMarkdown(c.Before.PeriodStart) + " to " +
             EscapeMarkdown(c.Before.PeriodEnd) + ")\n";
    // The two spaces nest the note under the baseline's own list item.
    for (const std::string& note : c.Notes) scope += "  - " + EscapeMarkdown(note) + "\n";
  }
  if (!scope.empty()) out += scope + "\n";

  const std::vector<analyzer::SectionSeverity> severities = analyzer::SectionSeverities(report);
  // Filled along with the table below and read again by the sections, so that both show the same
  // wording, the ", was" part included.
  std::map<std::string_view, std::string> severity;
  if (severities.empty()) {
    out += "No section has anything to say.\n\n";
  } else {
    out += Row({"section", "severity"}) + Rule({false, false});
    for (const analyzer::SectionSeverity& s : severities) {
      const analyzer::AnalysisChange* change = report.Baseline ? report.Baseline->Of(s.Of->Name) : nullptr;
      std::string level = s.Level;
      if (change != nullptr && change->Before != change->After) level += ", was " + SeverityText(change->Before);
      severity[s.Of->Name] = level;
      out += Row({EscapeMarkdown(s.Of->Title), EscapeMarkdown(level)});
    }
    out += "\n";
  }

  for (const analyzer::Analysis& a : analyzer::Analyses()) {
    const analyzer::Result* r = analyzer::ResultOf(report, a.Name);
    // No result means no section at all; a result without rows still gets its heading and "Nothing
    // found."
    if (r == nullptr) continue;
    const analyzer::AnalysisChange* change = report.Baseline ? report.Baseline->Of(a.Name) : nullptr;
    int64_t shown = 0;
    // Must run before the facts are gathered, since it fills shown.
    const std::string table = Findings(a, *r, style.Rows, change, shown);
    std::vector<std::string> facts;
    if (const auto s = severity.find(a.Name); s != severity.end()) facts.push_back(s->second);
    if (a.Rows != nullptr) {
      const int64_t listed = ItemsLen(r->Items);
      // The total is never below the number of items held: 120 found and 50 listed, with five
      // shown, read "5 of 120".
      const int64_t total = std::max(analyzer::ItemsFound(a.Name, *r, report.Options.MaxResults), listed);
      facts.push_back(std::to_string(shown) + " of " + std::to_string(total));
    }
    // Without an identity, items cannot be told apart as new or resolved; when both counts are
    // zero the fact is left out.
    if (change != nullptr && !a.Identity.empty() && (!change->New.empty() || !change->Resolved.empty())) {
      facts.push_back(std::to_string(static_cast<int64_t>(change->New.size())) + " new, " +
                      std::to_string(static_cast<int64_t>(change->Resolved.size())) + " resolved");
    }
    out += "### " + EscapeMarkdown(a.Title) + "\n\n";
    // The facts are joined raw and escaped here in one go; escaping a severity earlier would
    // double its backslashes.
    if (!facts.empty()) out += EscapeMarkdown(platform::Join(facts, " \u00b7 ")) + "\n\n";
    out += table.empty() ? "Nothing found.\n\n" : table + "\n";
    if (change != nullptr) out += SinceLines(*change);
  }

  if (const analyzer::FormerContributors* f = report.FormerContributors.get()) {
    out += "### Knowledge that has left\n\n" +
           EscapeMarkdown(std::to_string(f->Authors) + (f->Authors == 1 ? " author" : " authors") +
                          " made no commit since " + f->ActiveSince + "; " + std::to_string(f->OwnersFound) +
                          " of them lead " + std::to_string(f->FilesHeld) + " of " + std::to_string(f->FilesInScope) +
                          " files in scope (" + std::to_string(f->LinesHeld) + " lines).") +
           "\n\n";
    if (!f->Owners.empty()) out += Row({"former contributor", "files", "lines"}) + Rule({false, true, true});
    // Follows the same row limit as the analyses, where a value below 1 means all owners.
    for (size_t i = 0; i < f->Owners.size() && (style.Rows < 1 || static_cast<int64_t>(i) < style.Rows); ++i) {
      const analyzer::FormerOwner& o = f->Owners[i];
      out += Row({EscapeMarkdown(o.Author), std::to_string(o.Files), std::to_string(o.Lines)});
    }
    std::vector<std::string> left;
    for (size_t i = 0; i < f->Current.size() && i < 3; ++i) {
      left.push_back(f->Current[i].Author + " " + std::to_string(f->Current[i].Files));
    }
    if (!left.empty()) {
      out += "\n" +
             EscapeMarkdown("Files no other current author knows, if they left: " + platform::Join(left, ", ") + ".") +
             "\n";
    }
    out += "\n";
  }

  const std::string footer = "kestrova " + EscapeMarkdown(version) + "\n";
  // The footer is counted too, as a report can fit without it and not with it.
  if (out.size() + footer.size() <= style.Limit) return out + footer;
  const std::string note = "*Cut to fit a comment of " + std::to_string(static_cast<int64_t>(style.Limit)) +
                           " characters: `--output table` or `--output html` shows the whole report.*\n\n";
  // One line break more ends what is kept.
  const size_t spent = note.size() + footer.size() + 1;
  // The sizes are unsigned, so a limit at or below spent must become 0 here instead of wrapping
  // round to a huge budget. A limit of 65536 with 200 bytes spent leaves 65336 for the report.
  std::string cut = CutAtLine(out, style.Limit > spent ? style.Limit - spent : 0);
  if (!cut.empty()) cut += "\n";
  return cut + note + footer;
}

}  // namespace kestrova::cli
