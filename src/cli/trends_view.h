#pragma once
// The window month by month in the terminal view: one sparkline per series, oldest month first.
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/trends.h"
#include "cli/table.h"

namespace kestrova::cli {

// Whether the locale's characters are UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is set
// and not empty decides, by its codeset (".UTF-8", ".utf8"); none set is the C locale, ASCII.
bool UTF8Locale(const char* lcAll, const char* lcCtype, const char* lang);

// One character per value, higher for more: ▁ for zero up to █ for the largest value, or
// "_.-~=+*#" in ASCII. Any value above zero shows above the lowest step.
std::string Sparkline(const std::vector<int64_t>& values, bool utf8);

// The block that ends the terminal view: a heading naming the months shown, one row per series
// with its sparkline and its busiest month, the window's bus factor, and a line saying which
// months are partial. The latest months that fit the width are shown.
std::string TrendsBlock(const analyzer::Trends& trends, const TableStyle& style);

}  // namespace kestrova::cli
