#include "report/code_quality.h"

#include "report/findings.h"

namespace kestrova::report {

namespace {

using platform::Json;

std::string_view severityOf(const std::optional<analyzer::Severity>& s) {
  if (s == analyzer::SeverityCritical) return "critical";
  if (s == analyzer::SeverityWarning) return "major";
  return "info";
}

}  // namespace

Expected<Json> CodeQualityIssues(const analyzer::Report& report, const FindingsCut& cut) {
  auto findings = FindingsOf(report);
  RETURN_IF_ERROR(findings);
  const std::optional<std::string> repository = RepositoryFile(report);
  Carrier carrier(cut);
  Json issues = Json::array();
  for (const Finding& f : *findings) {
    // A finding of the baseline only: GitLab tells resolved issues from the two reports.
    if (f.BaselineState == "absent") continue;
    // GitLab would point at a file that does not exist.
    if (!AtHead(report, f)) continue;
    if (!carrier.Carry(f)) continue;
    Json lines = Json::object();
    lines["begin"] = f.Line;
    Json location = Json::object();
    // GitLab requires a path: the repository as a whole is at its README (RepositoryFile), or at
    // its top where the files at HEAD are not known.
    const bool whole = f.Files.empty() && repository;
    location["path"] = whole ? *repository : f.Files.empty() ? std::string(".") : f.Files.front();
    location["lines"] = std::move(lines);
    Json issue = Json::object();
    issue["description"] = whole ? AtRepositoryFile(f, *repository) : f.Message;
    issue["check_name"] = f.Of->Name;
    issue["fingerprint"] = f.Fingerprint;
    issue["severity"] = severityOf(f.Level);
    issue["location"] = std::move(location);
    issues.push_back(std::move(issue));
  }
  return issues;
}

Expected<std::string> RenderCodeQuality(const analyzer::Report& report, const FindingsCut& cut) {
  auto issues = CodeQualityIssues(report, cut);
  RETURN_IF_ERROR(issues);
  auto text = platform::EncodeJSON(*issues, 2);
  RETURN_IF_ERROR(text);
  *text += '\n';
  return text;
}

}  // namespace kestrova::report
