#pragma once
// The command-line framework the program's commands are built on: a tree of commands with their
// flags and argument rules, dispatch (command.h, flags.h), generated help (help.h) and
// shell-completion scripts (completion.h). Messages, help and integer parsing (numbers.h) follow
// the conventional wording that users of such tools, and scripts reading their errors, expect.
#include "platform/command.h"  // IWYU pragma: export
