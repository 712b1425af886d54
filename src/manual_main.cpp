// Prints the manual page kestrova(1) from the program's own command tree: the build writes it
// with this, so that the page lists exactly the commands and flags `kestrova --help` shows.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/analyses.h"
#include "cli/manual.h"
#include "cli/root.h"
#include "platform/cli.h"
#include "platform/context.h"
#include "report/html.h"

int main() {
  for (auto init : {kestrova::analyzer::InitAnalyses, kestrova::report::Init}) {
    if (auto st = init(); !st) {
      std::cerr << "error: " << st.error().Message() << "\n";
      return 1;
    }
  }
  auto root = kestrova::cli::NewRootCmd();
  // Execute gives the tree what the program has at run time (the help and completion commands,
  // --help and --version); the version it prints is not wanted here.
  std::ostringstream discarded;
  root->SetOut(discarded);
  if (!kestrova::platform::cli::Execute(*root, {"--version"}, kestrova::Context::Background())) return 1;
  std::cout << kestrova::cli::ManualPage(*root);
  std::cout.flush();
  return std::cout.good() ? 0 : 1;
}
