#include "cli/report_cmd.h"

namespace kestrova::cli {

// Placeholder until the report command is written.
std::unique_ptr<platform::cli::Command> NewReportCmd() {
  auto cmd = std::make_unique<platform::cli::Command>();
  cmd->Use = "report <path>";
  cmd->Short = "Analyze a repository and publish an executive report to the hub";
  cmd->Args = platform::cli::ExactArgs(1);
  cmd->Run = [](platform::cli::Command&, const std::vector<std::string>&) -> kestrova::Status {
    return kestrova::Fail("report is not built yet");
  };
  return cmd;
}

}  // namespace kestrova::cli
