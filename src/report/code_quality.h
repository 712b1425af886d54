#pragma once
// The report as a GitLab Code Quality report: a JSON array of issues, one per finding of this run
// (findings.h), with the fingerprints of the SARIF log. GitLab compares two reports itself, so the
// baseline adds nothing here.
#include <string>

#include "analyzer/model.h"
#include "platform/error.h"
#include "platform/json.h"

namespace kestrova::report {

Expected<platform::Json> CodeQualityIssues(const analyzer::Report& report);

// Its text, indented, with a final newline.
Expected<std::string> RenderCodeQuality(const analyzer::Report& report);

}  // namespace kestrova::report
