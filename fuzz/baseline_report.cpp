#include <string>

#include "analyzer/baseline.h"
#include "check.h"
#include "platform/json.h"
#include "targets.h"

namespace kestrova::fuzz {

void BaselineReport(std::string_view data) {
  auto report = analyzer::ReadReport(data, "fuzz");
  if (!report) return;
  // Compared with itself, a report read back moves nothing: the options match (only a cut list is
  // noted), no item is new or resolved, no summary figure and no severity changed. (Two items of
  // one identity may still read as updated.)
  const analyzer::Comparison c = analyzer::Compare(*report, *report, "fuzz");
  for (const std::string& note : c.Notes) {
    Require(note.starts_with("Lists cut by --max-results"), "a report compared with itself: " + note);
  }
  for (const analyzer::AnalysisChange& a : c.Analyses) {
    const std::string name(a.Of->Name);
    Require(a.New.empty() && a.Resolved.empty(), name + ": items new or resolved against the same report");
    Require(a.Figures.empty(), name + ": summary figures moved against the same report");
    Require(a.Before == a.After && !a.Worse(), name + ": severity changed against the same report");
  }
  // What the comparison shows is JSON.
  auto text = platform::EncodeJSON(analyzer::ToJSON(c), 4);
  Require(text.has_value(), "the comparison does not encode: " + (text ? "" : text.error().Message()));
}

}  // namespace kestrova::fuzz
