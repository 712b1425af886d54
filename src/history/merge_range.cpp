#include "history/merge_range.h"

#include <limits>

#include "platform/format.h"

namespace kestrova::history {
namespace {

// How many commits the walk goes on with once only commits reachable from the first parent are
// left, as git does.
constexpr int kSlop = 5;

// The walk's queue: newest committer timestamp first; equal timestamps in the order they came.
struct queued {
  uint64_t date;
  uint64_t seq;
  uint32_t commit;
  bool operator<(const queued& o) const { return date != o.date ? date > o.date : seq < o.seq; }
};

}  // namespace

uint8_t& MergeRanges::flags(uint32_t c) {
  if (c >= epoch_.size()) {
    epoch_.resize(c + 1 + c / 2, 0);
    flags_.resize(epoch_.size(), 0);
  }
  if (epoch_[c] != walk_) {
    epoch_[c] = walk_;
    flags_[c] = 0;
  }
  return flags_[c];
}

bool MergeRanges::parse(uint32_t c) {
  if (!listing_.Load(c)) return false;
  flags(c) |= kParsed;
  return true;
}

// Marks every ancestor reachable through commits this walk has already read, stopping at commits
// marked before (git only knows the parents of commits it has read).
void MergeRanges::markParentsUninteresting(uint32_t c) {
  std::vector<uint32_t> stack(listing_.Parents(c).begin(), listing_.Parents(c).end());
  while (!stack.empty()) {
    uint32_t x = stack.back();
    stack.pop_back();
    uint8_t& f = flags(x);
    if (f & kUninteresting) continue;
    f |= kUninteresting;
    if (f & kParsed) {
      for (uint32_t p : listing_.Parents(x)) stack.push_back(p);
    }
  }
}

std::optional<std::vector<uint32_t>> MergeRanges::Range(std::string_view mergeHash) {
  ++walk_;
  auto merge = listing_.Find(mergeHash);
  if (!merge || listing_.Parents(*merge).empty()) return std::nullopt;
  const uint32_t h = *merge;
  const uint32_t base = listing_.Parents(h)[0];
  if (!parse(h) || !parse(base)) return std::nullopt;

  std::set<queued> list;
  uint64_t seq = 0;
  auto insert = [&](uint32_t c) { list.insert({listing_.Date(c), seq++, c}); };
  flags(base) |= kUninteresting;
  markParentsUninteresting(base);
  for (uint32_t c : {base, h}) {
    if (flags(c) & kSeen) continue;
    flags(c) |= kSeen;
    insert(c);
  }

  int slop = kSlop;
  uint64_t date = std::numeric_limits<uint64_t>::max();
  std::optional<uint32_t> interestingCache;
  std::vector<uint32_t> shown;
  while (!list.empty()) {
    const uint32_t c = list.begin()->commit;
    list.erase(list.begin());
    if (interestingCache == c) interestingCache.reset();

    if (!(flags(c) & kAdded)) {
      flags(c) |= kAdded;
      const bool uninteresting = flags(c) & kUninteresting;
      // Reading on may grow the listing's storage: work on a copy of the parents.
      const std::vector<uint32_t> parents(listing_.Parents(c).begin(), listing_.Parents(c).end());
      for (uint32_t p : parents) {
        if (uninteresting) flags(p) |= kUninteresting;
        if (!parse(p)) return std::nullopt;
        if (uninteresting && !listing_.Parents(p).empty()) markParentsUninteresting(p);
        if (flags(p) & kSeen) continue;
        flags(p) |= kSeen;
        insert(p);
      }
    }

    if (flags(c) & kUninteresting) {
      markParentsUninteresting(c);
      // Still interesting while the queue holds commits newer than the last one shown, or any
      // commit not known to be reachable from the first parent.
      if (list.empty()) break;
      if (date <= list.begin()->date) {
        slop = kSlop;
        continue;
      }
      bool everybodyUninteresting = true;
      if (interestingCache && !(flags(*interestingCache) & kUninteresting)) {
        everybodyUninteresting = false;
      } else {
        for (const queued& q : list) {
          if (flags(q.commit) & kUninteresting) continue;
          interestingCache = q.commit;
          everybodyUninteresting = false;
          break;
        }
      }
      if (!everybodyUninteresting) {
        slop = kSlop;
        continue;
      }
      if (--slop == 0) break;
      continue;
    }
    date = listing_.Date(c);
    shown.push_back(c);
  }

  // A commit shown early may have been found reachable from the first parent later on.
  std::vector<uint32_t> range;
  for (uint32_t c : shown) {
    if (!(flags(c) & kUninteresting)) range.push_back(c);
  }
  return range;
}

void CountAuthor(MergedAuthorSet& s, std::string_view author) {
  const std::string_view name = platform::TrimSpace(author);
  if (name.empty()) return;
  s.authors.emplace(name);
  ++s.commits;
}

MergedAuthorSet MergeRanges::Authors(const std::vector<uint32_t>& range) const {
  MergedAuthorSet s;
  for (uint32_t c : range) CountAuthor(s, listing_.Author(c));
  return s;
}

}  // namespace kestrova::history
