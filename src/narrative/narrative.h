#pragma once
// The English narrative of the HTML report: a few titled paragraphs, each with the severity its
// analysis gave it, built from a finished report. Nothing here fails or runs git; odd or missing
// inputs only make a section fall back to its neutral text or disappear.
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyses.h"
#include "analyzer/model.h"
#include "analyzer/section.h"

namespace kestrova::narrative {

using analyzer::Section;
using analyzer::Severity;
using analyzer::SeverityCritical;
using analyzer::SeverityInfo;
using analyzer::SeverityWarning;

// One section per analysis that has something to say, in narrative order; when the window had no
// commits, only the analyses that speak to that, and a note on the analysis context.
std::vector<Section> Build(const analyzer::Report& report);

// Every '_' byte becomes a space.
std::string replaceUnderscores(std::string_view s);

// The window had no commits.
bool isDormant(const analyzer::Report& report);

}  // namespace kestrova::narrative
