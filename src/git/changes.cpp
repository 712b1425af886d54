#include "git/changes.h"

namespace kestrova::git {

ChangeListing::ChangeListing(Git plain, Context ctx) : git_(std::move(plain)), ctx_(std::move(ctx)) {}

ChangeListing::~ChangeListing() {
  Stop();
}

void ChangeListing::Stop() {
  if (stream_ && !ended_) (void)stream_->Finish(true);
  ended_ = true;
}

bool ChangeListing::Read(std::string& token) {
  if (ended_) return false;
  if (!stream_->ReadUntil('\0', token)) {
    ended_ = true;
    whole_ = stream_->Finish().has_value();
    return false;
  }
  return true;
}

// Each commit is "\0<hash>\0", then, when it changed anything, "\n" and each path ended by "\0".
// No path is empty, so an empty token opens the next commit. Renames are a deletion and an
// addition here, as git's own simplification of history sees them; a merge is diffed against its
// first parent; the listing walks as `git rev-list HEAD` does.
bool ChangeListing::Next(std::string& hash, std::vector<std::string>& paths) {
  if (!started_) {
    started_ = true;
    auto s = git_.Start(ctx_, ChangeListingArgs(), false);
    if (!s) {
      ended_ = true;
      return false;
    }
    stream_ = std::move(*s);
  }
  paths.clear();
  if (!pending_) {
    if (!Read(token_)) return false;
    if (!token_.empty()) {
      Stop();
      return false;
    }
  }
  pending_ = false;
  if (!Read(hash) || (hash.size() != 40 && hash.size() != 64)) {
    Stop();
    return false;
  }
  while (Read(token_)) {
    if (token_.empty()) {
      pending_ = true;
      return true;
    }
    if (paths.empty()) {
      if (token_.front() != '\n' || token_.size() < 2) {
        Stop();
        return false;
      }
      token_.erase(0, 1);
    }
    paths.push_back(std::move(token_));
  }
  // The end of the output ends the last commit, unless git failed.
  return whole_;
}

}  // namespace kestrova::git
