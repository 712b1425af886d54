/*
 * Answers git commands from a map of shared futures, so equal commands share one run. An entry
 * enters outputs_ before its command runs; later callers find it and either wait on its future or
 * claim its queued job and run it themselves. Prefetched jobs wait in queue_ for drains on the
 * shared executor. mu_ guards the map, the queue, the drain count and the taken flags, and is
 * released before a command runs.
 */
#include "git/session.h"

#include <utility>

namespace kestrova::git {

Session::~Session() {
  {
    const std::lock_guard lock(mu_);
    queue_.clear();  // nobody is left to read what has not started
  }
  // The lock must be released by now: a drain takes mu_ once more to find the queue empty and
  // leave.
  drains_.clear();  // waits for the commands running
}

// Commands are the same when their arguments and extra environment are.
std::string Session::Key(const std::vector<std::string>& args, const Env& env) {
  std::string key;
  // The NUL after each argument keeps {"ab", "c"} apart from {"a", "bc"}.
  for (const auto& a : args) key.append(a).push_back('\0');
  for (const auto& [k, v] : env) key.append("\x01").append(k).append("=").append(v);
  return key;
}

Expected<std::string> Session::Run(const Context& ctx, const std::vector<std::string>& args, const Env& env) {
  const std::string key = Key(args, env);
  std::promise<Expected<std::string>> promise;
  Output out;
  std::shared_ptr<Job> mine;
  {
    const std::lock_guard lock(mu_);
    auto it = outputs_.find(key);
    if (it != outputs_.end()) {
      out = it->second.out;
      if (it->second.job && !it->second.job->taken) {
        mine = it->second.job;
        mine->taken = true;
      }
    } else {
      // The future is published before the command starts, so a second caller waits for this run
      // instead of starting another.
      outputs_.emplace(key, Entry{promise.get_future().share(), nullptr});
    }
  }
  if (mine) mine->run();
  if (out.valid()) return out.get();
  Expected<std::string> r = git_.Run(ctx, args, env);
  promise.set_value(r);
  return r;
}

void Session::Prefetch(const Context& ctx, const std::vector<std::vector<std::string>>& commands) {
  const std::lock_guard lock(mu_);
  for (const auto& args : commands) {
    std::string key = Key(args, {});
    if (outputs_.contains(key)) continue;
    auto promise = std::make_shared<std::promise<Expected<std::string>>>();
    auto job = std::make_shared<Job>();
    job->run = [this, ctx, args, promise] { promise->set_value(git_.Run(ctx, args)); };
    outputs_.emplace(std::move(key), Entry{promise->get_future().share(), job});
    queue(std::move(job));
  }
}

void Session::PrefetchShared(const Context& ctx, SharedQuery q) {
  using Promise = std::promise<Expected<std::string>>;
  const std::lock_guard lock(mu_);
  std::vector<std::pair<size_t, std::shared_ptr<Promise>>> wanted;
  auto job = std::make_shared<Job>();
  for (size_t i = 0; i < q.Parts.size(); ++i) {
    std::string key = Key(q.Parts[i], {});
    if (outputs_.contains(key)) continue;
    auto promise = std::make_shared<Promise>();
    // The new entries share one job, so a reader that wants any of these parts runs the whole
    // command and settles the others too.
    outputs_.emplace(std::move(key), Entry{promise->get_future().share(), job});
    wanted.emplace_back(i, std::move(promise));
  }
  if (wanted.empty()) return;
  job->run = [this, ctx, q = std::move(q), wanted = std::move(wanted)] {
    std::optional<std::vector<std::string>> parts;
    if (auto out = git_.Run(ctx, q.Args)) parts = q.Split(*out);
    // With a different count, answers would be paired with the wrong commands, so this is treated
    // as a failed split.
    if (parts && parts->size() != q.Parts.size()) parts.reset();
    for (const auto& [i, promise] : wanted) {
      promise->set_value(parts ? Expected<std::string>(std::move((*parts)[i])) : git_.Run(ctx, q.Parts[i]));
    }
  };
  queue(std::move(job));
}

// At most three drains at once: the commands are git processes, mostly small ones asked side by
// side at the start, and three keep both cores of a small machine busy. Called with mu_ held.
void Session::queue(std::shared_ptr<Job> job) {
  queue_.push_back(std::move(job));
  if (draining_ < 3) {
    ++draining_;
    drains_.push_back(platform::Executor::Shared().Submit([this] { drain(); }));
  }
}

void Session::drain() {
  while (true) {
    std::shared_ptr<Job> job;
    {
      const std::lock_guard lock(mu_);
      while (!queue_.empty() && queue_.front()->taken) queue_.pop_front();
      // The count drops under the same lock that saw the queue empty; otherwise queue() could
      // count a leaving drain as working and strand a new job.
      if (queue_.empty()) {
        --draining_;
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
      job->taken = true;
    }
    job->run();
  }
}

CommitListing& Session::Commits(const Context& ctx) {
  if (!commits_) commits_ = std::make_unique<CommitListing>(git_, ctx);
  return *commits_;
}

TreeReader& Session::Trees(const Context& ctx) {
  if (!trees_) trees_ = std::make_unique<TreeReader>(git_, ctx);
  return *trees_;
}

}  // namespace kestrova::git
