#pragma once
// The page's pictures: inline SVG drawn from the report, each in a <figure> with a key in HTML.
// Each SVG comes twice, laid out for a wide column and for a phone, and the page's style sheet
// shows one; its <title> and <desc> say in words what it shows. A figure with nothing to draw is
// the empty string.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "analyzer/model.h"

namespace kestrova::report {

struct Rect {
  double X = 0, Y = 0, W = 0, H = 0;
};

// Squarified treemap: rectangles tiling `box` with areas in proportion to the weights, in their
// order; the weights are expected largest first, and a weight of 0 gets an empty rectangle.
std::vector<Rect> Squarify(const std::vector<double>& weights, const Rect& box);

// What else the change map can be coloured by, when the run has it: each file's whole months since
// its last change, and each changed file's main contributor in the window.
struct ChangeMapColours {
  std::unordered_map<std::string, int64_t> Ages;
  const std::unordered_map<std::string, std::string>* Leads = nullptr;
};

// The change map: tracked files grouped by folder, area = lines, colour = changes in the window,
// or (a choice the page offers without script) age or main contributor where the colours have them.
std::string ChangeMapFigure(const std::vector<analyzer::FileSize>& files, const ChangeMapColours& colours = {});

// How many tracked files and lines are how old (dead code's code_age): a table with bars.
std::string AgeFigure(const platform::Json& ages);

// Commits per month by kind, with the AI-assisted and self-merge shares.
std::string ActivityFigure(const analyzer::Trends& trends);

// Knowledge silos per main contributor and the bus factor.
std::string OwnershipFigure(const analyzer::Trends& trends);

}  // namespace kestrova::report
