#pragma once
// The report as a GitLab Code Quality report: a JSON array of issues, one per finding of this run
// (findings.h), with the fingerprints of the SARIF log. GitLab compares two reports itself, so the
// baseline adds nothing here.
#include <string>

#include "analyzer/model.h"
#include "platform/error.h"
#include "platform/json.h"
#include "report/findings.h"

namespace kestrova::report {

// The findings the cut keeps.
Expected<platform::Json> CodeQualityIssues(const analyzer::Report& report, const FindingsCut& cut = {});

// Its text, indented, with a final newline.
Expected<std::string> RenderCodeQuality(const analyzer::Report& report, const FindingsCut& cut = {});

}  // namespace kestrova::report
