#pragma once
// A report's findings as the reports for code-scanning tools list them (SARIF, GitLab Code Quality):
// one per item of each list analysis, one per section of a whole-repository analysis that has
// something to say, and, against a baseline, one per item the baseline listed and this run does not.
// Every analysis is a rule; the registry says which fields name an item's files (Identity).
#include <cstdint>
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
  // An item's own level (ItemLevelIn), or the section's severity; nullopt when the section has
  // nothing to say, a dormant window silences it, or the analysis rates none.
  std::optional<analyzer::Severity> Level;
  std::string Message;
  // The files it names, byte-exact and relative to the repository's top, in Identity order; none for
  // the repository as a whole.
  std::vector<std::string> Files;
  // The line of the first file it is shown at (an item's ItemLine; else 1).
  int64_t Line = 1;
  // Its figures by their JSON names: the item's other fields, or the section's summary.
  platform::Json Properties = platform::Json::object();
  // Names the finding from one run to the next: its rule and the item's identity, never a figure.
  std::string Fingerprint;
  // Against the report's baseline: "new", "updated", "unchanged" or "absent"; empty without one.
  std::string_view BaselineState;
};

// In the order of the registry; within an analysis, its items as listed, then those resolved.
Expected<std::vector<Finding>> FindingsOf(const analyzer::Report& report);

// An item's level in this run: its analysis's ItemLevel, by the rules this run's result was judged
// by, else the section's severity; nullopt where a dormant window silences the section.
std::optional<analyzer::Severity> ItemLevelIn(const analyzer::Report& report, const analyzer::Analysis& a,
                                              const platform::Json& item);

// Which findings the reports for code-scanning tools carry: those at or above Level (info: every
// one), at most PerRule of each rule (0: no cap), in the order FindingsOf gives them, which is the
// lists' ranking.
struct FindingsCut {
  analyzer::Severity Level{analyzer::SeverityWarning};
  int64_t PerRule = 20;
  static FindingsCut Everything() { return {analyzer::Severity(analyzer::SeverityInfo), 0}; }
};

// Applies a cut finding by finding, counting what it leaves out and why.
class Carrier {
 public:
  explicit Carrier(FindingsCut cut) : cut_(std::move(cut)) {}
  // Whether f is carried; a finding below the level is not counted against its rule's cap.
  bool Carry(const Finding& f);
  int64_t BelowLevel() const { return belowLevel_; }
  int64_t OverCap() const { return overCap_; }

 private:
  FindingsCut cut_;
  std::vector<std::pair<const analyzer::Analysis*, int64_t>> carried_;
  int64_t belowLevel_ = 0, overCap_ = 0;
};

// The file a finding about the repository as a whole is shown at, since code-scanning viewers place
// every finding at a file: of the files tracked at HEAD, those nearest the top, a README first, else
// the first in byte order. None when the report does not know the files at HEAD, or knows none.
std::optional<std::string> RepositoryFile(const analyzer::Report& report);

// A whole-repository finding's message as shown at that file, saying so.
std::string AtRepositoryFile(const Finding& f, const std::string& file);

// Whether every file the finding names is tracked at HEAD; true when the report does not know
// (Report::TrackedAtHead unset) or the finding names none.
bool AtHead(const analyzer::Report& report, const Finding& f);

// The first 32 hex digits of the SHA-256 of the rule id and IdentityOf(a, item).
Expected<std::string> FingerprintOf(const analyzer::Analysis& a, const platform::Json& item);

// A path relative to the repository's top as a relative URI reference (RFC 3986): '/' and the
// unreserved characters stay, every other byte is percent-encoded.
std::string PathURI(std::string_view path);

}  // namespace kestrova::report
