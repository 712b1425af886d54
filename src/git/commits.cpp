#include "git/commits.h"

#include <charconv>

namespace kestrova::git {

CommitListing::CommitListing(Git plain, Context ctx) : git_(std::move(plain)), ctx_(std::move(ctx)) {
  commits_.reserve(1 << 14);
  parents_.reserve(1 << 15);
}

CommitListing::~CommitListing() {
  if (stream_ && !ended_) (void)stream_->Finish(true);
}

uint32_t CommitListing::Intern(std::string_view hash) {
  auto it = index_.find(hash);
  if (it != index_.end()) return it->second;
  // The index holds views into the records' hashes: rebuilt whenever the vector reallocates.
  const bool moves = commits_.size() == commits_.capacity();
  commits_.emplace_back();
  commits_.back().hash.assign(hash);
  uint32_t i = static_cast<uint32_t>(commits_.size() - 1);
  if (moves) {
    index_.clear();
    for (uint32_t k = 0; k < commits_.size(); ++k) index_.emplace(commits_[k].hash, k);
  } else {
    index_.emplace(commits_[i].hash, i);
  }
  return i;
}

// One commit: "<timestamp> commit <hash> <parent>...\n" then "\x1f<tree>\x1f<cI>\x1f<an>\n".
bool CommitListing::ReadOne() {
  if (ended_) return false;
  if (!started_) {
    started_ = true;
    // A walk of the whole history would otherwise keep every part of the pack files it read mapped
    // (git maps up to 8 GiB): over a gigabyte on a million commits. The window's own listings read
    // a bounded part of history and keep git's defaults.
    auto s = git_.Start(ctx_,
                        {"-c", "core.packedGitLimit=128m", "-c", "core.packedGitWindowSize=32m", "rev-list",
                         "--timestamp", "--parents", "--format=%x1f%T%x1f%cI%x1f%an", "HEAD"},
                        false);
    // A listing that cannot start or ends early answers less; callers then ask git per item.
    if (!s) {
      ended_ = true;
      return false;
    }
    stream_ = std::move(*s);
  }
  if (!stream_->ReadLine(header_) || !stream_->ReadLine(fields_)) {
    ended_ = true;
    (void)stream_->Finish();
    return false;
  }
  std::string_view h = header_;
  size_t sp = h.find(' ');
  uint64_t date = 0;
  auto [ptr, ec] = std::from_chars(h.data(), h.data() + (sp == std::string_view::npos ? 0 : sp), date);
  if (sp == std::string_view::npos || ec != std::errc() || h.substr(sp + 1, 7) != "commit ") {
    ended_ = true;
    (void)stream_->Finish(true);
    return false;
  }
  h.remove_prefix(sp + 8);
  std::vector<std::string_view> ids;
  while (!h.empty()) {
    size_t e = h.find(' ');
    ids.push_back(h.substr(0, e));
    if (e == std::string_view::npos) break;
    h.remove_prefix(e + 1);
  }
  if (ids.empty() || fields_.empty() || fields_[0] != '\x1f') {
    ended_ = true;
    (void)stream_->Finish(true);
    return false;
  }
  uint32_t self = Intern(ids[0]);
  uint32_t first = static_cast<uint32_t>(parents_.size());
  for (size_t k = 1; k < ids.size(); ++k) {
    uint32_t p = Intern(ids[k]);
    parents_.push_back(p);
  }
  CommitRecord& c = commits_[self];
  c.firstParent = first;
  c.parentCount = static_cast<uint32_t>(ids.size() - 1);
  c.date = date;
  c.position = static_cast<uint32_t>(listed_++);
  c.listed = true;
  std::string_view f = std::string_view(fields_).substr(1);
  size_t u1 = f.find('\x1f');
  size_t u2 = u1 == std::string_view::npos ? u1 : f.find('\x1f', u1 + 1);
  if (u2 == std::string_view::npos) {
    c.tree.assign(f.substr(0, u1));
  } else {
    c.tree.assign(f.substr(0, u1));
    c.isoDate.assign(f.substr(u1 + 1, u2 - u1 - 1));
    c.author.assign(f.substr(u2 + 1));
  }
  if (!head_) head_ = self;
  return true;
}

std::optional<uint32_t> CommitListing::Head() {
  if (!head_) ReadOne();
  return head_;
}

std::optional<uint32_t> CommitListing::Find(std::string_view hash) {
  auto it = index_.find(hash);
  if (it != index_.end()) {
    uint32_t i = it->second;
    if (Load(i)) return i;
    return std::nullopt;
  }
  while (ReadOne()) {
    it = index_.find(hash);
    if (it != index_.end() && commits_[it->second].listed) return it->second;
  }
  return std::nullopt;
}

bool CommitListing::Load(uint32_t i) {
  while (!commits_[i].listed) {
    if (!ReadOne()) return false;
  }
  return true;
}

}  // namespace kestrova::git
