#pragma once
// The terminal view (--output=table): each analysis's top findings as aligned columns, headed by
// the severity the report gives its section, within the window's width; long paths lose their
// leading folders first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analyzer/baseline.h"
#include "analyzer/model.h"

namespace kestrova::cli {

struct TableStyle {
  int Width = 80;      // columns available; every line fits
  bool Color = false;  // ANSI colours for headings and severities
  int64_t Rows = 10;   // findings shown per analysis (all of them when below 1)
  bool UTF8 = true;    // the locale reads UTF-8: the trends' sparklines in block characters, else ASCII
};

// Colour only for a terminal, and never when NO_COLOR is set to anything but the empty text.
bool UseColor(bool terminal, const char* noColor);

// The view of a report; the window month by month ends it when the report holds it.
std::string renderTable(const std::string& repoPath, int64_t months, const analyzer::Report& report,
                        const TableStyle& style);

// text in at most width columns: cut in the middle with "…" when it is longer. Columns are
// counted in characters.
std::string ShortenMiddle(std::string_view text, int width);

// A path in at most width columns, counted as ShortenMiddle counts them: whole leading folders
// give way to "…/" ("…/storage/remote/chunked_test.go"), as few as the width allows; when even
// "…/" and the file name do not fit, "…" and the end of the file name, where its extension is.
std::string ShortenPath(std::string_view path, int width);

// The COLUMNS variable's width when it is a positive whole number ("120", not "+120" or " 120").
std::optional<int> ColumnsVariable(const char* value);

// The columns of the terminal view: the --width given (0: none); else on a terminal its width
// (terminalColumns, 0 when unknown) when it is 40 or more; else, off a terminal, COLUMNS as
// ColumnsVariable reads it; else 80.
int TableWidth(int64_t flag, bool terminal, int terminalColumns, const char* columnsVariable);

// The change column's cell for an item against a baseline: "new", the first count that moved as
// "+3" or "-2", "changed" when only other figures moved, "" when nothing did.
std::string SinceCell(const analyzer::AnalysisChange& change, const platform::Json& item);

}  // namespace kestrova::cli
