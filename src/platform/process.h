#pragma once
// Child processes without a shell: argument vector, working directory, inherited environment
// (plus optional extra variables), empty standard input, both output pipes drained with poll.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"

namespace kestrova::platform {

struct ProcessSpec {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  std::string dir;                // working directory; empty = current
  std::vector<std::pair<std::string, std::string>> extra_env;  // added to (or replacing in) the inherited environment
};

struct ProcessOutput {
  std::string out;
  std::string err;
  // Set when the process could not be started, did not exit with status 0, or was killed because
  // the context ended. The message reads like "exit status 128", "signal: killed" or
  // `exec: "git": executable file not found in $PATH`. out and err hold whatever was collected.
  std::optional<Error> failure;
  int exit_code = -1;  // the exit status when the process exited normally, else -1
};

// Runs the process to completion (or until ctx is done, then kills and reaps it).
ProcessOutput RunProcess(const Context& ctx, const ProcessSpec& spec);

}  // namespace kestrova::platform
