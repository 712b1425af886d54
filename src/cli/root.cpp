/*
 * Assembles the command tree of the program: it fills in the root's name, help texts and version,
 * then attaches the five sub-commands, each built by its own factory function. Nothing is parsed
 * or run here. The caller receives sole ownership of the root through the returned unique_ptr, and
 * a further sub-command becomes reachable once it is added here.
 */
#include "cli/root.h"

#include <string>

#include "cli/analyze.h"
#include "cli/cache_cmd.h"
#include "cli/config_cmd.h"
#include "cli/report_cmd.h"
#include "cli/review_cmd.h"
#include "cli/version.h"

namespace kestrova::cli {

std::unique_ptr<platform::cli::Command> NewRootCmd() {
  auto root = std::make_unique<platform::cli::Command>();
  root->Use = "kestrova";
  root->Short = "Kestrova \u2014 scan your git repo, get a tech debt executive report";
  root->Long =
      "Kestrova analyzes a local git repository and produces either a free\n"
      "standalone HTML report (\"analyze\") or a full executive report published\n"
      "to the Kestrova hub (\"report\"). Your code never leaves your machine \u2014 the\n"
      "CLI only ever wraps git commands locally, and the hub only receives\n"
      "aggregated scores, never file paths or author names.";
  root->Version = std::string(Version);
  root->AddCommand(NewAnalyzeCmd());
  root->AddCommand(NewReportCmd());
  root->AddCommand(NewReviewCmd());
  root->AddCommand(NewCacheCmd());
  root->AddCommand(NewConfigCmd());
  return root;
}

}  // namespace kestrova::cli
