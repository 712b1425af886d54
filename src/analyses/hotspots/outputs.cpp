// How the hotspots show in every output.
#include "analyses/hotspots/hotspots.h"
#include "analyzer/analyses.h"
#include "platform/gofmt.h"

namespace kestrova::analyzer {

namespace {

constexpr std::string_view kFileIdentity[] = {"filepath"};

constexpr std::string_view kKeys[] = {"returned", "total_commits", "tracked_files"};

constexpr Column kColumns[] = {
    {"File", "file", CellKind::Path},
    {"Churn count", "changes", CellKind::Number},
    {"Churn ratio", "share", CellKind::Number},
};

const std::vector<HotspotItem>* itemsOf(const Result& r) {
  return r.Items.Get<std::vector<HotspotItem>>();
}

std::optional<Severity> severityOf(const Result& r) {
  const auto* items = itemsOf(r);
  if (items == nullptr || items->empty()) return std::nullopt;
  return Severity(items->front().ChurnCount >= kHotspotWarningChanges ? SeverityWarning : SeverityInfo);
}

std::string words(const Result& r, const Severity&) {
  const HotspotItem& top = itemsOf(r)->front();
  return "Out of " + std::to_string(SummaryInt(r.Summary, "tracked_files")) + " tracked files and " +
         std::to_string(SummaryInt(r.Summary, "total_commits")) + " commits in the window, " +
         std::to_string(itemsOf(r)->size()) + " files concentrate most of the change activity. The top hotspot is " +
         platform::Quote(top.Filepath) + " with " + std::to_string(top.ChurnCount) +
         " commits \u2014 it is the strongest candidate for a focused refactoring effort.";
}

std::vector<std::vector<std::string>> rows(const Items& items, View view) {
  std::vector<std::vector<std::string>> out;
  if (const auto* list = items.Get<std::vector<HotspotItem>>()) {
    for (const HotspotItem& i : *list) {
      out.push_back({i.Filepath, std::to_string(i.ChurnCount),
                     view == View::Page ? platform::FormatFixed(i.ChurnRatio, 2) : FormatPercent(i.ChurnRatio, 1)});
    }
  }
  return out;
}

std::vector<Figure> cards(const Result& r, const Report&) {
  return {{"Total commits", std::to_string(SummaryInt(r.Summary, "total_commits"))},
          {"Tracked files", std::to_string(SummaryInt(r.Summary, "tracked_files"))}};
}

void payload(const Result& r, PayloadFigures& f) {
  f.HotspotsCritical = SummaryInt(r.Internal, "critical_count");
  f.HotspotsWarning = SummaryInt(r.Internal, "warning_count");
}

}  // namespace

const Analysis& HotspotsAnalysis() {
  static const Analysis a{
      .Name = name::Hotspots,
      .Title = "Hotspots",
      .Run = &AnalyzeHotspots,
      .TotalsKey = "tracked_files",
      .SummaryKeys = kKeys,
      .Places = {.Summary = 0, .Narrative = 1, .Cards = 0, .Block = 0},
      .SeverityOf = &severityOf,
      .Words = &words,
      .Columns = kColumns,
      .Rows = &rows,
      .PageId = "hotspots",
      .PageTitle = "Hotspots",
      .PageLede = "Files concentrating most of the change activity within the window.",
      .Cards = &cards,
      .Payload = &payload,
      .ReadItems = &ItemsFromJSON<std::vector<HotspotItem>>,
      .Identity = kFileIdentity,
  };
  return a;
}

}  // namespace kestrova::analyzer
