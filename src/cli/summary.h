#pragma once
// The terminal summary: one headline per analyzer and its summary figures beneath it.
#include <cstdint>
#include <string>

#include "analyzer/model.h"

namespace kestrova::cli {

// The whole summary text for the repository path as typed and the window as set by --period.
std::string renderSummary(const std::string& repoPath, int64_t months, const analyzer::Report& report);

// A summary value as the summary prints it: integers in decimal, texts bare, doubles shortest.
std::string summaryValueText(const analyzer::SummaryValue& v);

}  // namespace kestrova::cli
