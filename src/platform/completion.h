#pragma once
// Shell-completion scripts for a command tree, filled in from templates built into the binary, and
// the "completion" command that prints them.
#include <memory>
#include <string>

#include "platform/command.h"
#include "platform/error.h"

namespace kestrova::platform::cli {

// The script for the whole tree under root (root's defaults must have been added, which Execute
// does). Static text: each script walks the typed words along sub-command names to the command
// being completed, then offers its sub-commands or, after a dash, its flags; after a flag that
// declares its values (FlagSet::Choices), those values.
Expected<std::string> BashCompletion(const Command& root);
Expected<std::string> ZshCompletion(const Command& root);
Expected<std::string> FishCompletion(const Command& root);

// "completion" with one sub-command per shell, each printing the script for the tree it is in.
std::unique_ptr<Command> NewCompletionCommand(const std::string& root_name);

}  // namespace kestrova::platform::cli
