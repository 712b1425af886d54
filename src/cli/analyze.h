#pragma once
#include <memory>
#include <string>

#include "analyzer/model.h"
#include "platform/cli.h"
#include "platform/error.h"

namespace kestrova::cli {

std::unique_ptr<platform::cli::Command> NewAnalyzeCmd();

// The report as one indented JSON document followed by a newline.
kestrova::Result<std::string> renderJSON(const analyzer::Report& report);

// The standalone HTML page for the report of the repository at repoPath (as typed).
kestrova::Result<std::string> reportRenderHTML(const analyzer::Report& report, const std::string& repoPath);

}  // namespace kestrova::cli
