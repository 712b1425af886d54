#pragma once
#include <memory>

#include "platform/cli.h"

namespace kestrova::cli {

std::unique_ptr<platform::cli::Command> NewReportCmd();

}  // namespace kestrova::cli
