#pragma once
// The AI-governance signature tables: compiled once for the life of the process, read-only after.
#include <re2/re2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"

namespace kestrova::analyzer {

struct toolPattern {
  std::string Tool;  // display name, becomes the `tool` of the output
  std::unique_ptr<const RE2> Pattern;
};

struct SignatureTables {
  std::vector<toolPattern> coAuthorPatterns;           // kind "co-authored-by", against the message
  std::vector<toolPattern> messagePatterns;            // kind "commit-message", against the message
  std::vector<toolPattern> botPatterns;                // kind "bot-author", against the author name
  std::unique_ptr<const RE2> pullRequestMergePattern;  // against a merge's trimmed message
};

// Compiles the tables on the first call (thread-safe); later calls return the same outcome.
// main calls this before any command runs: an error here is a defective build.
kestrova::Status InitSignatures();

// The compiled tables. Only valid after InitSignatures() succeeded.
const SignatureTables& Signatures();

}  // namespace kestrova::analyzer
