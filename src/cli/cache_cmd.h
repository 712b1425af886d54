#pragma once
// "kestrova cache": the history cache that analysing commands keep between runs.
#include <memory>

#include "platform/cli.h"

namespace kestrova::cli {

std::unique_ptr<platform::cli::Command> NewCacheCmd();

}  // namespace kestrova::cli
