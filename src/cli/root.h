#pragma once
#include <memory>

#include "platform/cli.h"

namespace kestrova::cli {

// The kestrova command with its sub-commands (analyze, report).
std::unique_ptr<platform::cli::Command> NewRootCmd();

}  // namespace kestrova::cli
