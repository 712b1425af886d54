#pragma once
// A report's findings as the reports for code-scanning tools list them (SARIF, GitLab Code Quality):
// one per item of each list analysis, one per section of a whole-repository analysis that has
// something to say, and, against a baseline, one per item the baseline listed and this run does not.
// Every analysis is a rule; the registry says which fields name an item's files (Identity).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyses.h"
#include "analyzer/model.h"
#include "platform/error.h"
#include "platform/json.h"

namespace kestrova::report {

struct Finding {
  const analyzer::Analysis* Of = nullptr;  // its rule
  // Its section's severity; nullopt when the section has nothing to say or the analysis rates none.
  std::optional<analyzer::Severity> Level;
  std::string Message;
  // The files it names, byte-exact and relative to the repository's top, in Identity order; none for
  // the repository as a whole.
  std::vector<std::string> Files;
  // Its figures by their JSON names: the item's other fields, or the section's summary.
  platform::Json Properties = platform::Json::object();
  // Names the finding from one run to the next: its rule and the item's identity, never a figure.
  std::string Fingerprint;
  // Against the report's baseline: "new", "updated", "unchanged" or "absent"; empty without one.
  std::string_view BaselineState;
};

// In the order of the registry; within an analysis, its items as listed, then those resolved.
Expected<std::vector<Finding>> FindingsOf(const analyzer::Report& report);

// Whether every file the finding names is tracked at HEAD; true when the report does not know
// (Report::TrackedAtHead unset) or the finding names none.
bool AtHead(const analyzer::Report& report, const Finding& f);

// The first 32 hex digits of the SHA-256 of the rule id and IdentityOf(a, item).
Expected<std::string> FingerprintOf(const analyzer::Analysis& a, const platform::Json& item);

// A path relative to the repository's top as a relative URI reference (RFC 3986): '/' and the
// unreserved characters stay, every other byte is percent-encoded.
std::string PathURI(std::string_view path);

}  // namespace kestrova::report
