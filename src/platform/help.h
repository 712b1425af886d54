#pragma once
// Help layout: the description, then usage lines, available sub-commands, the aligned flags block
// and the hint to ask a sub-command for its help.
#include <string>

#include "platform/command.h"

namespace kestrova::platform::cli {

// The long help (or the short one), a blank line, then the usage block.
std::string HelpText(const Command& cmd);
std::string UsageText(const Command& cmd);
// "kestrova analyze <path> [flags]": the command's use line as its help shows it.
std::string UseLine(const Command& cmd);

}  // namespace kestrova::platform::cli
