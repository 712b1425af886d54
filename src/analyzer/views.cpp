/*
 * Text helpers that word the analysis window, format ratios as percentages and pick a class suffix
 * for ratios above one half.
 */
#include "analyzer/views.h"

#include "platform/dates.h"
#include "platform/gofmt.h"

namespace kestrova::analyzer {

std::string WindowText(int64_t requestedMonths, const ReportOptions& o, bool brief) {
  const std::string months = std::to_string(platform::WindowMonths(requestedMonths)) + " months";
  if (!o.FromFirstCommit) return brief ? "last " + months : "the last " + months;
  if (brief) return "whole history from " + o.PeriodStart;
  return "the whole history, from " + o.PeriodStart + " (the last " + months + " reach further back)";
}

std::string FormatPercent(double ratio, int decimals) {
  return platform::FormatFixed(ratio * 100.0, decimals) + "%";
}

std::string HighlightAboveHalf(double ratio, std::string_view cls) {
  // Written as a negation so that a NaN ratio gets no class; exactly 0.5 gets none either.
  if (!(ratio > 0.5)) return "";
  return " " + std::string(cls);
}

}  // namespace kestrova::analyzer
