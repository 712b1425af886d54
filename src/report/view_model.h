#pragma once
// The report flattened for the page: headline figures, the narrative, and one block per analysis
// that shows on the page, every figure already text and every choice already made (status dots,
// highlights, which tables appear, their hints), so the template only substitutes and loops. The
// view model walks the registry of analyses; it names none.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/display.h"
#include "analyzer/model.h"
#include "analyzer/section.h"
#include "platform/error.h"

namespace kestrova::report {

struct Story {
  analyzer::Section Section;
  std::string Dot;
};

// A cell of a ranked table.
struct Cell {
  std::string Text;
  std::string Class;                    // "path", "who" or "num"
  std::vector<std::string> Notes = {};  // lines under the text (the functions inside a hotspot file)
};

// One analysis's section of the page: a ranked table, or a grid of figures (with a table under it).
struct Block {
  std::string Id, Title, Lede;  // the lede is HTML text
  bool Ranked = false;
  // A ranked table: its headings, its rows, and how many items the analysis found (ItemsFound).
  std::vector<analyzer::Column> Columns;
  std::vector<std::vector<Cell>> Rows;
  int64_t Total = 0;
  // A grid.
  std::vector<analyzer::Figure> Figures;
  std::optional<analyzer::SubTable> Table;
  // A picture of the section's data (a <figure> in HTML), or "".
  std::string Figure;

  int64_t Returned() const { return static_cast<int64_t>(Rows.size()); }
  bool Capped() const { return Returned() < Total; }
  std::string Hint() const;
};

// What moved since the report given as a baseline: one row per analysis, and the items that
// entered or left its lists.
struct Since {
  struct Row {
    std::string Title;
    std::string Severity;  // "warning", or "info → warning" when it moved; "" when neither had one
    std::string Dot;       // of the severity now
    bool Worse = false;
    std::string New, Resolved, Changed;  // counts; "" for an analysis without a list
    std::string Figures;                 // "total_commits 258 → 585, ..." or ""
  };
  struct List {
    std::string Heading;             // "New in Hotspots"
    std::vector<std::string> Items;  // the first few, each a path or "a + b"
    std::string More;                // "and 12 more", or ""
  };
  std::string File, Window;
  std::vector<std::string> Notes;
  std::vector<Row> Rows;
  std::vector<List> Lists;
};

struct ViewModel {
  std::string RepoName;
  std::string RepoPath;
  std::string GeneratedAt;
  std::string CLIVersion;
  analyzer::ReportOptions Options;
  // What the run's policy left out, shown after the scope lines of Options.
  std::vector<analyzer::ScopeLine> PolicyLeftOut;
  std::vector<analyzer::Figure> Cards;
  std::vector<Story> Narrative;
  std::vector<Block> Blocks;
  // Why a block's drawing could not be made: the page is not rendered.
  std::optional<Error> FigureError;
  // Commits month by month (a <figure> in HTML), shown under the key figures, or "".
  std::string Activity;
  // The change since the baseline, when the run had one.
  std::optional<report::Since> Since;

  bool SummaryShown() const { return !Narrative.empty(); }
  // The block of that anchor, or nullptr.
  const Block* Find(std::string_view id) const;
};

// Generated time taken from the local clock now.
ViewModel buildViewModel(const std::vector<analyzer::Section>& sections, const std::string& repoPath,
                         std::string_view version, const analyzer::Report& report);
// The same with the generation time given, so the page can be made reproducible.
ViewModel buildViewModel(const std::vector<analyzer::Section>& sections, const std::string& repoPath,
                         std::string_view version, const analyzer::Report& report,
                         std::chrono::system_clock::time_point now);

// The last element of a path, with both '/' and '\\' as separators and a drive or UNC volume
// dropped: "" and "." give ".", separators only give "\\".
std::string repoNameOf(std::string_view path);

// "YYYY-MM-DD HH:MM" of a broken-down local time.
std::string formatGeneratedAt(const std::tm& local);

// "Showing top N of T" for a capped list, "N item(s)" otherwise.
std::string tableHint(int64_t returned, int64_t total);

// The page's class of a column's cells, "path", "who" or "num"; a "num" column is right-aligned,
// its heading included.
std::string cellClass(analyzer::CellKind kind);

// Status dot class ("dot-warn", "dot-cost", "dot-muted") of a section's severity.
std::string severityDot(std::string_view severity);

}  // namespace kestrova::report
