#pragma once
// The manual page kestrova(1), written from the command tree itself (every command's help text,
// use line and flags), so that the page and `--help` cannot drift apart; the exit statuses come
// from the commands' own help, and the environment and files, which no flag shows, from here.
#include <string>
#include <string_view>
#include <vector>

#include "platform/command.h"

namespace kestrova::cli {

// One entry of the page's ENVIRONMENT or FILES section.
struct ManualEntry {
  std::string_view Name, Text;
};

// The variables the program reads, and the files it reads and writes.
const std::vector<ManualEntry>& EnvironmentEntries();
const std::vector<ManualEntry>& FileEntries();

// The page, in roff (man(7) macros). root's defaults (help, completion, --help, --version) must
// have been added, as platform::cli::Execute does; every Available command gets a section.
std::string ManualPage(const platform::cli::Command& root);

}  // namespace kestrova::cli
