#include "cli/trends_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "platform/format.h"

namespace kestrova::cli {
namespace {

constexpr std::array<std::string_view, 8> kBlocks{"\u2581", "\u2582", "\u2583", "\u2584",
                                                  "\u2585", "\u2586", "\u2587", "\u2588"};
constexpr std::string_view kSteps = "_.-~=+*#";

// The series the view shows, in the outputs' order.
std::vector<analyzer::MonthSeries> shownSeries() {
  std::vector<analyzer::MonthSeries> out;
  for (const analyzer::MonthSeries& s : analyzer::MonthlySeries()) {
    if (!s.Label.empty()) out.push_back(s);
  }
  return out;
}

std::string Padded(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

constexpr std::string_view kBusLabel = "bus factor";

std::string Plural(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The bus factor in the page's words, "2 (2 authors lead 227 of 379 files changed)", or its figure
// alone where the words would not fit.
std::string BusText(const analyzer::BusFactor& bus, int room) {
  const std::string figure = bus.FilesAnalyzed == 0 ? "none" : std::to_string(bus.Authors);
  const std::string words = bus.FilesAnalyzed == 0 ? "no file changed"
                                                   : Plural(bus.Authors, "author leads", "authors lead") + " " +
                                                         std::to_string(bus.FilesCovered) + " of " +
                                                         Plural(bus.FilesAnalyzed, "file", "files") + " changed";
  const std::string full = figure + " (" + words + ")";
  return static_cast<int>(full.size()) <= room ? full : figure;
}

// Which of the months shown the window covers only in part.
std::string PartialNote(const analyzer::MonthTrend& first, const analyzer::MonthTrend& last, bool one) {
  if (one) return first.Partial ? "; partial" : "";
  if (first.Partial && last.Partial) return "; first and last partial";
  if (first.Partial) return "; first partial";
  if (last.Partial) return "; last partial";
  return "";
}

}  // namespace

bool UTF8Locale(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* v : {lcAll, lcCtype, lang}) {
    if (v == nullptr || *v == '\0') continue;
    std::string_view name(v);
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    std::string codeset = platform::ToLowerASCII(name.substr(dot + 1, name.find('@', dot) - dot - 1));
    return codeset == "utf-8" || codeset == "utf8";
  }
  return false;
}

std::string Sparkline(const std::vector<int64_t>& values, bool utf8) {
  const int64_t top = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  std::string out;
  for (const int64_t v : values) {
    size_t step = 0;
    if (v > 0 && top > 0) {
      // Zero alone is the lowest step; the largest value is the highest.
      step = 1 + static_cast<size_t>(std::llround(6.0 * static_cast<double>(v) / static_cast<double>(top)));
    }
    step = std::min<size_t>(step, kBlocks.size() - 1);
    if (utf8) {
      out += kBlocks[step];
    } else {
      out += kSteps[step];
    }
  }
  return out;
}

std::string TrendsBlock(const analyzer::Trends& trends, const TableStyle& style) {
  const std::vector<analyzer::MonthTrend>& months = trends.Months;
  if (months.empty()) return "";
  const std::string_view dot = style.UTF8 ? " \u00b7 " : " - ";
  const std::vector<analyzer::MonthSeries> series = shownSeries();
  size_t labelWidth = kBusLabel.size();
  for (const analyzer::MonthSeries& s : series) labelWidth = std::max(labelWidth, s.Label.size());

  // The busiest month of a series among those shown, the earliest on a tie.
  auto peak = [&](const analyzer::MonthSeries& s, size_t from) {
    size_t best = from;
    for (size_t i = from; i < months.size(); ++i) {
      if (months[i].*s.Count > months[best].*s.Count) best = i;
    }
    const int64_t n = months[best].*s.Count;
    return n == 0 ? std::string("none") : "peak " + std::to_string(n) + " (" + months[best].Month + ")";
  };
  // As many of the latest months as fit beside the widest peak text; the peak of a month cut off
  // would only widen the texts, so the widest over every month is a safe bound.
  size_t peakWidth = 0;
  for (const analyzer::MonthSeries& s : series) peakWidth = std::max(peakWidth, peak(s, 0).size());
  const int room = style.Width - static_cast<int>(2 + labelWidth + 2 + 2 + peakWidth);
  const size_t shown = std::min(months.size(), static_cast<size_t>(std::max(room, 1)));
  const size_t from = months.size() - shown;

  std::string heading = "trends" + std::string(dot) + months[from].Month;
  if (shown > 1) heading += " to " + months.back().Month;
  if (shown < months.size()) {
    heading += std::string(dot) + "last " + std::to_string(shown) + " of " + std::to_string(months.size()) + " months";
  }
  heading = ShortenMiddle(heading, style.Width);
  if (style.Color) heading = "\033[1m" + heading + "\033[0m";
  const std::string footnote = "  UTC months" + PartialNote(months[from], months.back(), shown == 1);

  std::string out = "\n" + heading + "\n";
  for (const analyzer::MonthSeries& s : series) {
    std::vector<int64_t> values;
    for (size_t i = from; i < months.size(); ++i) values.push_back(months[i].*s.Count);
    out += "  " + Padded(s.Label, labelWidth) + "  " + Sparkline(values, style.UTF8) + "  " + peak(s, from) + "\n";
  }
  const int busRoom = style.Width - static_cast<int>(2 + labelWidth + 2);
  out += "  " + Padded(kBusLabel, labelWidth) + "  " + BusText(trends.Bus, busRoom) + "\n";
  return out + ShortenMiddle(footnote, style.Width) + "\n";
}

}  // namespace kestrova::cli
