#include <iostream>
#include <string>
#include <vector>

#include "cli/root.h"
#include "platform/cli.h"
#include "platform/context.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto root = kestrova::cli::NewRootCmd();
  const auto status = kestrova::platform::cli::Execute(*root, args, kestrova::Context::Background());
  std::cout.flush();
  if (!status) {
    // The message may already end with a newline (git's own error text); it is printed unchanged.
    std::cerr << "error: " << status.error().Message() << "\n";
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
