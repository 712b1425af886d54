#pragma once
// What one analysis run shares between its analyses: the output of every distinct git command
// (run once, possibly ahead of time on background workers), and the long-running readers of the
// commit listing and of tree objects that several analyses walk.
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "git/commits.h"
#include "git/git.h"
#include "git/trees.h"
#include "platform/executor.h"

namespace kestrova::git {

class Session {
 public:
  explicit Session(Git plain) : git_(std::move(plain)) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The output of this command: from an earlier or prefetched run, else runs it now.
  Expected<std::string> Run(const Context& ctx, const std::vector<std::string>& args, const Env& env);
  // Queues commands not yet run or queued; at most three run at once on the program's executor, in
  // order. A command asked for before its turn runs on the thread that asks.
  void Prefetch(const Context& ctx, const std::vector<std::vector<std::string>>& commands);
  // Queues q's command, and answers those of its parts not yet run or queued from its output; when
  // it fails, or its output cannot be split, each of them runs on its own.
  void PrefetchShared(const Context& ctx, SharedQuery q);

  // Readers created on first use, tied to the context of that first use. Used by one thread at a time.
  CommitListing& Commits(const Context& ctx);
  TreeReader& Trees(const Context& ctx);

 private:
  using Output = std::shared_future<Expected<std::string>>;
  // A queued command (or a shared one, with its parts): whoever takes it first runs it, a drain of
  // the queue or a reader that wants its output.
  struct Job {
    std::function<void()> run;
    bool taken = false;
  };
  struct Entry {
    Output out;
    std::shared_ptr<Job> job;  // null: run where it was asked
  };
  void queue(std::shared_ptr<Job> job);
  void drain();
  static std::string Key(const std::vector<std::string>& args, const Env& env);

  Git git_;  // a plain runner: no session, same directory
  std::mutex mu_;
  std::map<std::string, Entry> outputs_;
  std::deque<std::shared_ptr<Job>> queue_;
  size_t draining_ = 0;
  std::vector<platform::Task> drains_;
  std::unique_ptr<CommitListing> commits_;
  std::unique_ptr<TreeReader> trees_;
};

}  // namespace kestrova::git
