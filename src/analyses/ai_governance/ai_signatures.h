#pragma once
// The AI-governance signature tables of a run's rules: compiled once per distinct set of rules and
// shared by every reader, read-only after.
#include <re2/re2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "policy/policy.h"

namespace kestrova::analyzer {

struct toolPattern {
  std::string Tool;  // display name, becomes the `tool` of the output
  std::unique_ptr<const RE2> Pattern;
};

struct SignatureTables {
  std::vector<toolPattern> coAuthorPatterns;                // kind "co-authored-by", against the message
  std::vector<toolPattern> messagePatterns;                 // kind "commit-message", against the message
  std::vector<toolPattern> botPatterns;                     // kind "bot-author", against the author name
  std::unique_ptr<const RE2> pullRequestMergePattern;       // against a merge's trimmed message
  std::unique_ptr<const RE2> squashMergeSubject;            // against a commit's trimmed subject
  std::vector<std::unique_ptr<const RE2>> forgeCommitters;  // against "committer <email>"
  std::unique_ptr<const RE2> reviewTrailer;                 // against the message
};

// Compiles the tables of every built-in profile (thread-safe); an error here is a defective build,
// so main calls this before any command runs.
kestrova::Status InitSignatures();

// The tables of these rules, compiled on their first use and kept for the life of the process;
// the first pattern that does not compile is the error.
Expected<std::shared_ptr<const SignatureTables>> SignaturesFor(const policy::AI& rules);

}  // namespace kestrova::analyzer
