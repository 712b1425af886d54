/*
 * Turns a report into a SARIF log, first as a JSON document and then as text. SARIFLog writes one
 * rule per analysis, then walks the findings, drops those with no place in the analysed revision
 * and offers the rest to a Carrier that applies the cut. What passes becomes a result pointing
 * back to its rule by position, so the rules and the index must come from the same analysis table.
 * The run's properties are filled last, once the counts are final. RenderSARIF encodes the
 * finished document, and a failure in either step goes back to the caller.
 */
#include "report/sarif.h"

#include "analyzer/analyses.h"
#include "report/findings.h"

namespace kestrova::report {

namespace {

using platform::Json;

constexpr std::string_view kSchema =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";
// What the locations' URIs are relative to: the top of the analysed repository.
constexpr std::string_view kRoot = "%SRCROOT%";

// An unset severity matches neither comparison and so becomes "note", as does any value other than
// critical or warning.
std::string_view levelOf(const std::optional<analyzer::Severity>& s) {
  if (s == analyzer::SeverityCritical) return "error";
  if (s == analyzer::SeverityWarning) return "warning";
  return "note";
}

Json text(std::string_view s) {
  Json o = Json::object();
  o["text"] = s;
  return o;
}

Json rule(const analyzer::Analysis& a) {
  Json r = Json::object();
  r["id"] = a.Name;
  r["name"] = a.Rule.Name;
  r["shortDescription"] = text(a.Rule.Short);
  r["fullDescription"] = text(a.Rule.Full);
  r["help"] = text(a.Rule.Help);
  Json properties = Json::object();
  properties["title"] = a.Title;
  r["properties"] = std::move(properties);
  return r;
}

// The line defaults to 1 for callers that know only the file, such as related locations and the
// repository file.
Json physicalLocation(const std::string& file, int64_t line = 1) {
  Json artifact = Json::object();
  artifact["uri"] = PathURI(file);
  artifact["uriBaseId"] = kRoot;
  Json region = Json::object();
  region["startLine"] = line;
  Json p = Json::object();
  p["artifactLocation"] = std::move(artifact);
  p["region"] = std::move(region);
  return p;
}

// `repository`: the file a finding about the repository as a whole is shown at, if any.
Json result(const Finding& f, int64_t ruleIndex, const std::optional<std::string>& repository) {
  Json r = Json::object();
  r["ruleId"] = f.Of->Name;
  r["ruleIndex"] = ruleIndex;
  r["level"] = levelOf(f.Level);
  // Only a finding with no files of its own borrows the repository file. If there is no such file
  // either, the result is written with its plain message and no "locations" at all.
  const bool whole = f.Files.empty() && repository;
  r["message"] = text(whole ? AtRepositoryFile(f, *repository) : f.Message);
  if (!f.Files.empty() || whole) {
    Json location = Json::object();
    location["physicalLocation"] = whole ? physicalLocation(*repository) : physicalLocation(f.Files.front(), f.Line);
    r["locations"] = Json::array({std::move(location)});
  }
  if (f.Files.size() > 1) {
    Json related = Json::array();
    // Starts at 1 because the first file is already the main location. The position doubles as the
    // id: three files give related locations 1 and 2.
    for (size_t i = 1; i < f.Files.size(); ++i) {
      Json l = Json::object();
      l["id"] = static_cast<int64_t>(i);
      l["physicalLocation"] = physicalLocation(f.Files[i]);
      related.push_back(std::move(l));
    }
    r["relatedLocations"] = std::move(related);
  }
  Json fingerprints = Json::object();
  fingerprints[std::string(kFingerprintKey)] = f.Fingerprint;
  r["partialFingerprints"] = std::move(fingerprints);
  if (!f.BaselineState.empty()) r["baselineState"] = f.BaselineState;
  if (!f.Properties.empty()) r["properties"] = f.Properties;
  return r;
}

}  // namespace

Expected<Json> SARIFLog(const analyzer::Report& report, std::string_view version, const FindingsCut& cut) {
  auto findings = FindingsOf(report);
  RETURN_IF_ERROR(findings);
  Json rules = Json::array();
  // The rules keep the order of Analyses(), which the ruleIndex worked out below relies on.
  // Skipping or sorting any here would make results point at the wrong rule.
  for (const analyzer::Analysis& a : analyzer::Analyses()) rules.push_back(rule(a));
  const std::optional<std::string> repository = RepositoryFile(report);
  Json results = Json::array();
  int64_t leftOut = 0;
  Carrier carrier(cut);
  for (const Finding& f : *findings) {
    // Code scanning would show a location that does not exist; a finding the baseline had and
    // this run resolved keeps its file, so that a viewer can close it.
    if (f.BaselineState != "absent" && !AtHead(report, f)) {
      // Counted before the carrier sees the finding, so it never enters the carrier's own counts.
      ++leftOut;
      continue;
    }
    if (!carrier.Carry(f)) continue;
    // The distance from the start of the table is the rule's index, so f.Of must point into the
    // array Analyses() returns, not at a copy of an entry.
    const auto index = static_cast<int64_t>(f.Of - analyzer::Analyses().data());
    results.push_back(result(f, index, repository));
  }
  Json driver = Json::object();
  driver["name"] = "kestrova";
  driver["version"] = version;
  driver["rules"] = std::move(rules);
  Json tool = Json::object();
  tool["driver"] = std::move(driver);
  Json run = Json::object();
  run["tool"] = std::move(tool);
  run["results"] = std::move(results);
  Json properties = Json::object();
  if (report.Options.Policy) properties["policy"] = analyzer::ToJSON(*report.Options.Policy);
  // Each count is written only when something was left out, and the two cut counts come with the
  // limit that caused them. They are read after the loop, when the carrier has been offered its
  // last finding.
  if (leftOut > 0) properties["resultsLeftOutNotAtHead"] = leftOut;
  if (carrier.BelowLevel() > 0) {
    properties["resultsLeftOutBelowLevel"] = carrier.BelowLevel();
    properties["resultsLevel"] = levelOf(cut.Level);
  }
  if (carrier.OverCap() > 0) {
    properties["resultsLeftOutOverCap"] = carrier.OverCap();
    properties["resultsPerRule"] = cut.PerRule;
  }
  // A run with no policy and nothing left out has no "properties" member, rather than an empty
  // one.
  if (!properties.empty()) run["properties"] = std::move(properties);
  Json log = Json::object();
  log["$schema"] = kSchema;
  log["version"] = "2.1.0";
  log["runs"] = Json::array({std::move(run)});
  return log;
}

Expected<std::string> RenderSARIF(const analyzer::Report& report, std::string_view version, const FindingsCut& cut) {
  auto log = SARIFLog(report, version, cut);
  RETURN_IF_ERROR(log);
  auto text = platform::EncodeJSON(*log, 2);
  RETURN_IF_ERROR(text);
  *text += '\n';
  return text;
}

}  // namespace kestrova::report
