#include <iostream>
#include <string>
#include <vector>

#include "analyzer/analyses.h"
#include "cli/root.h"
#include "platform/cli.h"
#include "platform/context.h"
#include "platform/signals.h"
#include "platform/strings.h"
#include "report/html.h"

int main(int argc, char** argv) {
  const kestrova::Context ctx = kestrova::Context::WithCancel();
  // Before any thread starts: see SignalWatcher.
  kestrova::platform::SignalWatcher signals(ctx);

  // Read-only data built once before any command: a failure here is a defective build.
  for (auto init : {kestrova::analyzer::InitAnalyses, kestrova::report::Init}) {
    if (auto st = init(); !st) {
      std::cerr << "error: " << st.error().Message() << "\n";
      return 1;
    }
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  auto root = kestrova::cli::NewRootCmd();
  const auto status = kestrova::platform::cli::Execute(*root, args, ctx);
  std::cout.flush();
  signals.Stop();
  // Interrupted: the status says so, whatever the command made of its cancellation.
  if (const int sigStatus = signals.ExitStatus(); sigStatus != 0) return sigStatus;
  if (!status) {
    if (const auto* exit = status.error().As<kestrova::ExitStatus>()) return exit->Code;
    // The message may already end with a newline (git's own error text), which stays; the paths,
    // names and server answers inside it are shown, never acted on.
    std::cerr << "error: " << kestrova::platform::VisibleLines(status.error().Message()) << "\n";
    std::cerr.flush();
    return 1;
  }
  if (!std::cout.good()) {
    // Output that never arrived must not look like success.
    std::cerr << "error: write standard output failed\n";
    return 1;
  }
  return 0;
}
