#pragma once
#include <memory>

#include "platform/cli.h"

namespace kestrova::cli {

// `config init <path>` writes a policy file holding every key of a profile; `config show <path>`
// prints the policy a run of the repository would judge by, and where each value came from.
std::unique_ptr<platform::cli::Command> NewConfigCmd();

}  // namespace kestrova::cli
