#pragma once
// What an analysis shows, in shapes every output reads: the columns of a ranked list (one
// definition for the terminal table and the page), figures of a single record, headline cards.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzer/model.h"

namespace kestrova::analyzer {

// The output a text is formatted for: the page and the terminal table word and round some figures
// differently (the page prints a ratio with two decimals where the table shows a percentage).
enum class View { Page, Table };

enum class CellKind {
  Path,    // a file: the table shortens it in the middle to fit, the page sets it in mono
  Person,  // an author: shortened like a path in the table
  Number,  // right-aligned
  Date,    // left-aligned in the table, right-aligned on the page
};

struct Column {
  std::string_view Page;   // heading on the page
  std::string_view Table;  // heading in the terminal table
  CellKind Kind = CellKind::Number;
};

// One figure of a single-record analysis, or one headline card of the page.
struct Figure {
  Figure(std::string label, std::string value, std::optional<std::string> note = std::nullopt,
         std::string highlight = "", std::string dot = "")
      : Label(std::move(label)),
        Value(std::move(value)),
        Note(std::move(note)),
        Highlight(std::move(highlight)),
        Dot(std::move(dot)) {}

  std::string Label;
  std::string Value;
  std::optional<std::string> Note;  // the line under the value, when there is one
  std::string Highlight;            // a class appended to the value's classes (" hl-cost"), or ""
  std::string Dot;                  // for a signal word: its status dot class; "" for a number
};

// A table under a grid of figures (the AI tools): headings and cells, each cell with its class.
struct SubTable {
  struct Cell {
    Cell(std::string text, std::string cls = "", bool strong = false)
        : Text(std::move(text)), Class(std::move(cls)), Strong(strong) {}
    std::string Text;
    std::string Class;  // "" for none
    bool Strong = false;
  };
  std::vector<Column> Columns;
  std::vector<std::vector<Cell>> Rows;
};

// Two files the same commits change, as a graph of pairs draws them.
struct FilePair {
  std::string FileA;
  std::string FileB;
  int64_t SharedCommits = 0;
  double CouplingRatio = 0;
};

// The window a report covers, in words: "the last 12 months" (a request below 1 month reads 12), or,
// when it reached back past the first commit, "the whole history, from 2014-06-18 (the last 700
// months reach further back)". Brief: "last 12 months", "whole history from 2014-06-18".
std::string WindowText(int64_t requestedMonths, const ReportOptions& options, bool brief = false);

// What a run read, one labelled line each, in the order every output shows them: "Folders",
// "Include", "Exclude", "Left out" and "Authors" when their flags were given, then "Files": which
// extensions the lists read and which the file counts cover (none for options with no extension
// list, as a report made by hand may have).
struct ScopeLine {
  std::string Label;
  std::string Value;
};
std::vector<ScopeLine> ScopeLines(const ReportOptions& options);
// What the run's policy leaves out beyond the flags, one "Left out" line each: vendored and
// generated code by path, the mechanical commits the analyses that judge left out (with their count),
// files no longer tracked. None under the standard profile.
std::vector<ScopeLine> PolicyLeftOutLines(const Report& report);

// A ratio as a percentage with this many decimals, the ratio times 100 printed as %.Nf prints
// it (an exact half to the even digit): every percentage any output shows.
std::string FormatPercent(double ratio, int decimals);

// A class appended to a figure's class list when its ratio is above one half, else "".
std::string HighlightAboveHalf(double ratio, std::string_view cls);

}  // namespace kestrova::analyzer
