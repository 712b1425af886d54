#include "narrative/narrative.h"

namespace kestrova::narrative {

namespace {

const std::string kDormantContext =
    "The repository had no commits in the analysis window. Hotspot, silo, dead-code and coupling "
    "metrics are not meaningful on a dormant history \u2014 re-run with a longer --period window if "
    "you expect activity further back.";

}  // namespace

std::string replaceUnderscores(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '_') c = ' ';
  }
  return out;
}

bool isDormant(const analyzer::Report& report) {
  return analyzer::IsDormant(report);
}

std::vector<Section> Build(const analyzer::Report& report) {
  std::vector<Section> out;
  for (const analyzer::SectionSeverity& s : analyzer::SectionSeverities(report)) {
    out.push_back(
        Section{std::string(s.Of->Title), s.Of->Words(analyzer::ResultOrEmpty(report, s.Of->Name), s.Level), s.Level});
  }
  if (analyzer::IsDormant(report)) out.push_back(Section{"Analysis context", kDormantContext, Severity(SeverityInfo)});
  return out;
}

}  // namespace kestrova::narrative
