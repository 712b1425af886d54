/*
 * Answers questions about the registry and about a report by walking Analyses(): it finds entries
 * by name, orders them by place, and gathers severities and payload figures through their function
 * pointers. Those pointers are optional, so each is tested before its call. An analysis absent
 * from the report is passed on as an empty Result, which the functions must accept. Returned
 * Analysis pointers refer to the registry's own entries.
 */
#include "analyzer/analyses.h"

#include <algorithm>
#include <string>

namespace kestrova::analyzer {

Status InitAnalyses() {
  for (const Analysis& a : Analyses()) {
    if (a.Init == nullptr) continue;
    if (auto s = a.Init(); !s) return s;
  }
  return Ok();
}

const Analysis* FindAnalysis(std::string_view n) {
  // The iterator is compared with the end of a second Analyses() call, so both calls must return
  // the same array.
  auto it = std::ranges::find(Analyses(), n, &Analysis::Name);
  return it == Analyses().end() ? nullptr : &*it;
}

std::vector<const Analysis*> AnalysesBy(int Places::*place) {
  std::vector<const Analysis*> out;
  for (const Analysis& a : Analyses()) {
    if (a.Places.*place != Places::kAbsent) out.push_back(&a);
  }
  // Stable, so analyses sharing a place keep the run's order.
  std::ranges::stable_sort(out, {}, [&](const Analysis* a) { return a->Places.*place; });
  return out;
}

std::span<const Analysis* const> AnalysesForSummary() {
  // Sorted once, on the first call; being static, it also keeps the returned span valid.
  static const std::vector<const Analysis*> ordered = AnalysesBy(&Places::Summary);
  return ordered;
}

// An unknown name and an analysis without a totals key both give 0.
int64_t TotalOf(std::string_view n, const Summary& summary) {
  const Analysis* a = FindAnalysis(n);
  if (a == nullptr || a->TotalsKey.empty()) return 0;
  return SummaryInt(summary, std::string(a->TotalsKey));
}

const Result* ResultOf(const Report& report, std::string_view n) {
  auto it = report.Results.find(std::string(n));
  return it == report.Results.end() ? nullptr : &it->second;
}

const Result& ResultOrEmpty(const Report& report, std::string_view n) {
  // Static, so the reference returned for an absent analysis does not dangle.
  static const Result empty;
  const Result* r = ResultOf(report, n);
  return r == nullptr ? empty : *r;
}

bool IsDormant(const Report& report) {
  return std::ranges::any_of(
      Analyses(), [&](const Analysis& a) { return a.Dormant != nullptr && a.Dormant(ResultOrEmpty(report, a.Name)); });
}

std::vector<SectionSeverity> SectionSeverities(const Report& report) {
  // Asked of the whole report first: one dormant answer silences sections of other analyses,
  // whatever their order.
  const bool dormant = IsDormant(report);
  std::vector<SectionSeverity> out;
  for (const Analysis* a : AnalysesBy(&Places::Narrative)) {
    if (a->SeverityOf == nullptr || (dormant && !a->KeepWhenDormant)) continue;
    if (auto s = a->SeverityOf(ResultOrEmpty(report, a->Name))) out.push_back({a, std::move(*s)});
  }
  return out;
}

std::string ItemText(const platform::Json& item, std::string_view key) {
  auto it = item.find(std::string(key));
  return it != item.end() && it->is_string() ? it->get<std::string>() : "";
}

// A number written as 3.0 is a floating-point value in JSON and reads as 0 here; ItemFloat accepts
// both forms.
int64_t ItemInt(const platform::Json& item, std::string_view key) {
  auto it = item.find(std::string(key));
  return it != item.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

double ItemFloat(const platform::Json& item, std::string_view key) {
  auto it = item.find(std::string(key));
  return it != item.end() && it->is_number() ? it->get<double>() : 0;
}

PayloadFigures PayloadFiguresOf(const Report& report) {
  PayloadFigures f;
  // One struct passes through every analysis in registry order; a field none of them sets keeps
  // its default, and of two writing the same field the later wins.
  for (const Analysis& a : Analyses()) {
    if (a.Payload != nullptr) a.Payload(ResultOrEmpty(report, a.Name), f);
  }
  return f;
}

}  // namespace kestrova::analyzer
