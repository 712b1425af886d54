#pragma once
// Child processes without a shell: argument vector, working directory, inherited environment
// (plus optional extra variables), empty standard input, both output pipes drained with poll.
// A child gets SIGKILL when the thread that started it ends (Linux ties the parent-death signal to
// that thread), so that no child outlives this program: start a child on a thread that outlives it.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"

namespace kestrova::platform {

struct ProcessSpec {
  std::vector<std::string> argv;  // looked up (LookPath) unless it has a slash or executable is set
  std::string dir;                // working directory; empty = current
  std::vector<std::pair<std::string, std::string>> extra_env;  // added to (or replacing in) the inherited environment
  std::string executable = {};                                 // the file to run, when already looked up
  // When positive, a child we wait on that makes no progress for this long (prints nothing and,
  // streamed, takes none of its input) is killed and fails with a Stalled detail.
  std::chrono::milliseconds stall_limit{0};
  std::vector<std::string> unset_env = {};  // names left out of the inherited environment
};

// Detail of a child killed for making no progress within its ProcessSpec's stall_limit.
struct Stalled {
  std::chrono::milliseconds limit{0};
};

// The first regular executable file `name` in the directories of PATH. Empty and relative entries
// are skipped: they name the child's working directory (a repository being analysed, say), never a
// place to take programs from. Fails with `exec: "<name>": executable file not found in $PATH`.
Expected<std::string> LookPath(const std::string& name);

struct ProcessOutput {
  std::string out;
  std::string err;
  // Set when the process could not be started, did not exit with status 0, or was killed because
  // the context ended or it stalled. The message reads like "exit status 128", "signal: killed",
  // "no output for 600s" or `exec: "git": executable file not found in $PATH`. out and err hold whatever was collected.
  std::optional<Error> failure;
  int exit_code = -1;  // the exit status when the process exited normally, else -1
};

// Runs the process to completion (or until ctx is done, then kills and reaps it).
ProcessOutput RunProcess(const Context& ctx, const ProcessSpec& spec);

// A long-running child whose standard output is read as the caller goes, and whose standard
// input (when asked for) is written as it goes: for listings too long to hold whole and for
// request/answer programs. Standard error is collected whole. Going away kills and reaps the child.
class StreamingProcess {
 public:
  static Expected<std::unique_ptr<StreamingProcess>> Start(const Context& ctx, const ProcessSpec& spec, bool withStdin);
  ~StreamingProcess();
  StreamingProcess(const StreamingProcess&) = delete;
  StreamingProcess& operator=(const StreamingProcess&) = delete;

  // Output read so far and not yet consumed. Fill and Write may move it: views do not survive them.
  std::string_view Buffered() const { return std::string_view(out_).substr(readPos_); }
  void Consume(size_t n) { readPos_ += n; }
  // Reads more output (blocking); false once the output has ended or the context is done.
  bool Fill();
  // Writes all of data to standard input, reading output meanwhile so neither side can stall the
  // other. False when the child no longer reads its input.
  bool Write(std::string_view data);
  void CloseInput();
  // Waits for the child and returns its failure, as RunProcess reports it. With stopEarly the rest
  // of the output is not wanted: the child is killed, and that is no failure.
  std::optional<Error> Finish(bool stopEarly = false);
  const std::string& ErrText() const { return errText_; }
  // Bytes of standard output read so far, consumed or not.
  uint64_t BytesRead() const { return bytesRead_; }

 private:
  struct State;
  StreamingProcess();
  bool Pump(std::string_view* toWrite);
  std::unique_ptr<State> state_;
  std::string out_;
  size_t readPos_ = 0;
  uint64_t bytesRead_ = 0;
  std::string errText_;
};

}  // namespace kestrova::platform
