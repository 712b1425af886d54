#pragma once
// The report as a SARIF 2.1.0 log, for code-scanning tools: one run of kestrova, a rule per
// analysis, a result per finding (findings.h). Against a baseline every result says how it stands
// (baselineState), and the findings the baseline had and this run has not are results too.
#include <string>
#include <string_view>

#include "analyzer/model.h"
#include "platform/error.h"
#include "platform/json.h"
#include "report/findings.h"

namespace kestrova::report {

// The partialFingerprints key the fingerprint is given under.
inline constexpr std::string_view kFingerprintKey = "kestrovaFinding/v1";

// The log as a document; `version` is the program's. It carries the findings the cut keeps; its
// run's properties count those it left out.
Expected<platform::Json> SARIFLog(const analyzer::Report& report, std::string_view version,
                                  const FindingsCut& cut = {});

// Its text, indented, with a final newline.
Expected<std::string> RenderSARIF(const analyzer::Report& report, std::string_view version,
                                  const FindingsCut& cut = {});

}  // namespace kestrova::report
