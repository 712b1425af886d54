#include "history/last_change.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <numeric>
#include <queue>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "git/changes.h"
#include "platform/format.h"

namespace kestrova::history {
namespace {

using git::Tree;
using git::TreeEntry;
using TreePtr = std::shared_ptr<const Tree>;

// The paths a walk dates, each known by its rank: paths are ordered by their component lists, so
// the paths below any folder are one run of ranks, and sets of paths are sorted vectors of ranks.
struct RankedPaths {
  explicit RankedPaths(const std::vector<std::string>& paths) {
    std::vector<std::vector<std::string_view>> byIndex(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      std::string_view p = paths[i];
      while (true) {
        size_t slash = p.find('/');
        byIndex[i].push_back(p.substr(0, slash));
        if (slash == std::string_view::npos) break;
        p.remove_prefix(slash + 1);
      }
    }
    original.resize(paths.size());
    std::iota(original.begin(), original.end(), 0u);
    std::sort(original.begin(), original.end(), [&](uint32_t a, uint32_t b) { return byIndex[a] < byIndex[b]; });
    components.reserve(paths.size());
    for (uint32_t i : original) components.push_back(std::move(byIndex[i]));
    folder.resize(paths.size(), kTop);
    std::unordered_map<std::string, uint32_t> folderIds;
    for (uint32_t r = 0; r < components.size(); ++r) {
      const auto& parts = components[r];
      if (parts.size() < 2) continue;
      std::string f(parts[0]);
      for (size_t d = 1; d + 1 < parts.size(); ++d) (f += '/') += parts[d];
      auto [it, added] = folderIds.try_emplace(f, static_cast<uint32_t>(folders.size()));
      if (added) folders.push_back(std::move(f));
      folder[r] = it->second;
    }
    // groupEnd[r][d]: the first rank after r whose first d+1 components differ from r's.
    const auto n = static_cast<uint32_t>(paths.size());
    groupEnd.resize(n);
    for (uint32_t r = n; r-- > 0;) {
      const auto& mine = components[r];
      size_t common = 0;
      if (r + 1 < n) {
        const auto& next = components[r + 1];
        while (common < mine.size() && common < next.size() && mine[common] == next[common]) ++common;
      }
      groupEnd[r].resize(mine.size());
      for (size_t d = 0; d < mine.size(); ++d) groupEnd[r][d] = d < common ? groupEnd[r + 1][d] : r + 1;
    }
  }

  static constexpr uint32_t kTop = UINT32_MAX;
  std::vector<std::vector<std::string_view>> components;  // by rank
  std::vector<std::vector<uint32_t>> groupEnd;            // by rank, then depth
  std::vector<uint32_t> original;                         // rank -> index in the caller's paths
  std::vector<uint32_t> folder;                           // by rank: the path's folder in folders, kTop at the top
  std::vector<std::string> folders;
};

// Which ranked paths differ between trees, as git's diff would say, reading the trees through one
// reader.
class TreeComparison {
 public:
  TreeComparison(const RankedPaths& ranked, git::TreeReader& trees) : ranked_(ranked), trees_(trees) {}

  // For each pair of trees (null stands for no tree), the paths (rank-ordered) whose entries differ
  // between them, in rank order. All pairs go down one level at a time together, so that the
  // subtrees of a level are asked of git at once rather than one after another.
  std::optional<std::vector<std::vector<uint32_t>>> DiffMany(const std::vector<std::pair<TreePtr, TreePtr>>& pairs,
                                                             const std::vector<uint32_t>& paths) {
    struct task {
      size_t pair;
      TreePtr a, b;  // the trees at this depth (null: no tree there)
      std::span<const uint32_t> paths;
      size_t depth;
    };
    struct below {
      size_t pair;
      std::string a, b;  // object names of the subtrees to compare (empty: none)
      std::span<const uint32_t> paths;
      size_t depth;
    };
    std::vector<std::vector<uint32_t>> changed(pairs.size());
    std::vector<task> level;
    for (size_t k = 0; k < pairs.size(); ++k) level.push_back({k, pairs[k].first, pairs[k].second, paths, 0});
    while (!level.empty()) {
      std::vector<below> next;
      for (const task& t : level) {
        // The paths of a task share their first `depth` components, so each name at this depth is
        // one run of them, found by its end rank: the cost goes with the names, not the paths.
        size_t i = 0;
        while (i < t.paths.size()) {
          const uint32_t first = t.paths[i];
          std::string_view name = ranked_.components[first][t.depth];
          const uint32_t endRank = ranked_.groupEnd[first][t.depth];
          const size_t j = static_cast<size_t>(
              std::lower_bound(t.paths.begin() + static_cast<std::ptrdiff_t>(i) + 1, t.paths.end(), endRank) -
              t.paths.begin());
          const TreeEntry* ea = t.a ? t.a->Find(name) : nullptr;
          const TreeEntry* eb = t.b ? t.b->Find(name) : nullptr;
          if ((!ea && !eb) || (ea && eb && ea->mode == eb->mode && ea->oid == eb->oid)) {
            i = j;
            continue;
          }
          // The path that ends at this name sorts before the paths below it.
          size_t k = i;
          for (; k < j && ranked_.components[t.paths[k]].size() == t.depth + 1; ++k) {
            auto same = equivalent(ea, eb);
            if (!same) return std::nullopt;
            if (!*same) changed[t.pair].push_back(t.paths[k]);
          }
          below down{t.pair, {}, {}, t.paths.subspan(k, j - k), t.depth + 1};
          // Only a tree leads further down: below a file or a submodule the path is absent.
          if (ea && ea->mode == git::kModeTree) down.a.assign(ea->oid);
          if (eb && eb->mode == git::kModeTree) down.b.assign(eb->oid);
          if (!down.paths.empty() && (!down.a.empty() || !down.b.empty())) {
            if (!down.a.empty()) trees_.Want(down.a);
            if (!down.b.empty()) trees_.Want(down.b);
            next.push_back(std::move(down));
          }
          i = j;
        }
      }
      level.clear();
      for (below& d : next) {
        task t{d.pair, nullptr, nullptr, d.paths, d.depth};
        for (auto [oid, tree] : {std::pair{&d.a, &t.a}, std::pair{&d.b, &t.b}}) {
          if (oid->empty()) continue;
          auto got = trees_.Get(*oid);
          if (!got) return std::nullopt;
          *tree = std::move(*got);
        }
        level.push_back(std::move(t));
      }
    }
    for (auto& c : changed) std::sort(c.begin(), c.end());
    return changed;
  }

  bool Diff(const TreePtr& a, const TreePtr& b, const std::vector<uint32_t>& paths, std::vector<uint32_t>& changed) {
    auto d = DiffMany({{a, b}}, paths);
    if (!d) return false;
    changed = std::move((*d)[0]);
    return true;
  }

  // Whether git's diff of these two entries (either may be absent) shows nothing: equal names, or
  // trees that hold the same files under other object names (an empty tree equals no entry).
  std::optional<bool> equivalent(const TreeEntry* a, const TreeEntry* b) {
    if (!a && !b) return true;
    if (a && b && a->mode == b->mode && a->oid == b->oid) return true;
    if ((a && a->mode != git::kModeTree) || (b && b->mode != git::kModeTree)) return false;
    TreePtr ta, tb;
    if (a) {
      auto t = trees_.Get(a->oid);
      if (!t) return std::nullopt;
      ta = *t;
    }
    if (b) {
      auto t = trees_.Get(b->oid);
      if (!t) return std::nullopt;
      tb = *t;
    }
    return sameContent(ta.get(), tb.get());
  }

 private:
  std::optional<bool> sameContent(const Tree* a, const Tree* b) {
    auto sides = [](const Tree* t) {
      std::vector<const TreeEntry*> v;
      if (t)
        for (const TreeEntry& e : t->Entries()) v.push_back(&e);
      std::sort(v.begin(), v.end(), [](const TreeEntry* x, const TreeEntry* y) { return x->name < y->name; });
      return v;
    };
    std::vector<const TreeEntry*> va = sides(a), vb = sides(b);
    size_t i = 0, j = 0;
    while (i < va.size() || j < vb.size()) {
      const TreeEntry* ea = nullptr;
      const TreeEntry* eb = nullptr;
      if (j >= vb.size() || (i < va.size() && va[i]->name < vb[j]->name)) {
        ea = va[i++];
      } else if (i >= va.size() || vb[j]->name < va[i]->name) {
        eb = vb[j++];
      } else {
        ea = va[i++];
        eb = vb[j++];
      }
      auto same = equivalent(ea, eb);
      if (!same || !*same) return same;
    }
    return true;
  }

  const RankedPaths& ranked_;
  git::TreeReader& trees_;
};

// The walk that dates paths by their last change, from the head down the history as git's default
// simplification of history goes for each path.
class LastChangeWalk {
 public:
  LastChangeWalk(git::CommitListing& listing, git::TreeReader& trees, const std::vector<std::string>& paths,
                 const KnownDates& known, const ChangesRoute& route)
      : listing_(listing),
        trees_(trees),
        ranked_(paths),
        compare_(ranked_, trees),
        paths_(paths),
        known_(known),
        answers_(paths.size()),
        open_(paths.size()) {
    const auto n = static_cast<uint32_t>(paths.size());
    if (route.Changes != nullptr && paths.size() > route.ManyPaths) {
      changes_ = route.Changes;
      manyPaths_ = route.ManyPaths;
      // A path asked for twice would need both its ranks: the trees serve such a walk.
      for (uint32_t r = 0; r < n && changes_ != nullptr; ++r) {
        if (!rankOf_.emplace(paths_[ranked_.original[r]], r).second) changes_ = nullptr;
      }
    }
  }

  std::vector<std::optional<std::string>> Run() {
    if (answers_.empty()) return {};
    std::vector<std::optional<std::string>> out(answers_.size());
    auto head = listing_.Head();
    if (head) {
      std::vector<uint32_t> all(answers_.size());
      std::iota(all.begin(), all.end(), 0u);
      deliver(*head, std::move(all));
    }
    while (!queue_.empty()) {
      const uint32_t c = queue_.top().second;
      queue_.pop();
      queued_.erase(c);
      auto node = waiting_.extract(c);
      if (node.empty()) continue;
      std::vector<uint32_t> paths = std::move(node.mapped());
      // Paths that reached c from several children arrive in several sorted runs.
      if (!std::is_sorted(paths.begin(), paths.end())) std::sort(paths.begin(), paths.end());
      // Whatever goes wrong below leaves these paths unanswered, for git to answer.
      if (!step(c, std::move(paths))) continue;
    }
    for (uint32_t r = 0; r < answers_.size(); ++r) out[ranked_.original[r]] = std::move(answers_[r]);
    return out;
  }

 private:
  void deliver(uint32_t c, std::vector<uint32_t> paths) {
    if (paths.empty()) return;
    if (!listing_.Load(c)) return;
    auto& w = waiting_[c];
    if (w.empty()) {
      w = std::move(paths);
    } else {
      w.insert(w.end(), paths.begin(), paths.end());
    }
    if (queued_.insert(c).second) queue_.push({listing_.Position(c), c});
  }

  const PathDates* knownAt(uint32_t c) const { return known_ ? known_(listing_.Hash(c)) : nullptr; }

  Expected<TreePtr> rootTree(uint32_t c) { return trees_.Get(listing_.TreeRaw(c)); }

  static std::vector<uint32_t> minus(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
  }

  // Takes the paths at c down the first parents for as long as they stay unchanged there, up to
  // kAhead commits at once: their diffs against the first parent are computed together.
  bool step(uint32_t c, std::vector<uint32_t> paths) {
    if (const PathDates* dates = knownAt(c)) {
      std::vector<uint32_t> rest;
      for (uint32_t r : paths) {
        auto it = dates->find(paths_[ranked_.original[r]]);
        if (it == dates->end()) {
          rest.push_back(r);
        } else {
          answer(r, it->second);
        }
      }
      paths = std::move(rest);
      if (paths.empty()) return true;
    }
    constexpr size_t kAhead = 32;
    std::vector<uint32_t> chain{c};
    while (chain.size() <= kAhead) {
      if (listing_.Parents(chain.back()).empty()) break;
      uint32_t p = listing_.Parents(chain.back())[0];
      if (!listing_.Load(p)) break;
      chain.push_back(p);
      // The chain ends where earlier walks can answer.
      if (knownAt(p) != nullptr) break;
    }
    if (chain.size() == 1) return single(c, paths);
    if (changes_ != nullptr && open_ <= manyPaths_) stopChanges();
    if (changes_ == nullptr) return stepByTrees(c, chain, std::move(paths));
    bool timed = false;
    const bool viaTrees = chooseTrees(timed);
    const auto started = std::chrono::steady_clock::now();
    std::optional<bool> done;
    if (!viaTrees) done = stepByChanges(chain, paths);
    trial& t = done ? viaChanges_ : viaTrees_;
    if (!done) done = stepByTrees(c, chain, std::move(paths));
    if (timed) {
      t.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      t.pairs += chain.size() - 1;
    }
    return *done;
  }

  // The chain's steps by comparing the commits' trees (or, for paths in few folders, the objects
  // git finds at those folders).
  bool stepByTrees(uint32_t c, const std::vector<uint32_t>& chain, std::vector<uint32_t> paths) {
    // Pairs known unchanged for every path: equal root trees, or equal objects at the paths' folders.
    std::vector<bool> same(chain.size() - 1);
    for (size_t i = 0; i + 1 < chain.size(); ++i)
      same[i] = listing_.TreeRaw(chain[i]) == listing_.TreeRaw(chain[i + 1]);
    const std::vector<std::string> folders = foldersOf(paths);
    trying_ = false;
    const bool byFolder = !folders.empty() && chooseFolder();
    // The commits the chain leads on to, listed before the clock starts: the timing is of the
    // comparisons, not of git listing history.
    std::vector<uint32_t> ahead;
    for (uint32_t x = chain.back(); byFolder && ahead.size() + 1 < chain.size() && !listing_.Parents(x).empty();) {
      x = listing_.Parents(x)[0];
      if (!listing_.Load(x) || knownAt(x) != nullptr) break;
      ahead.push_back(x);
    }
    const auto started = std::chrono::steady_clock::now();
    if (byFolder) sameFolders(chain, ahead, folders, same);
    std::vector<TreePtr> roots(chain.size());
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      if (same[i]) continue;
      trees_.Want(listing_.TreeRaw(chain[i]));
      trees_.Want(listing_.TreeRaw(chain[i + 1]));
    }
    std::vector<std::pair<TreePtr, TreePtr>> pairs;
    std::vector<size_t> pairAt(chain.size() - 1, SIZE_MAX);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      if (same[i]) continue;
      for (size_t x : {i, i + 1}) {
        if (roots[x]) continue;
        auto t = rootTree(chain[x]);
        if (!t) return single(c, paths);
        roots[x] = *t;
      }
      pairAt[i] = pairs.size();
      pairs.emplace_back(roots[i], roots[i + 1]);
    }
    std::optional<std::vector<std::vector<uint32_t>>> changed(std::in_place);
    if (!pairs.empty()) changed = compare_.DiffMany(pairs, paths);
    if (!changed) return single(c, paths);
    std::vector<uint32_t> here = std::move(paths);
    for (size_t i = 0; i + 1 < chain.size() && !here.empty(); ++i) {
      if (pairAt[i] == SIZE_MAX) continue;
      // The diffs were taken for all the paths; those that left the chain earlier do not count.
      std::vector<uint32_t> moved;
      for (uint32_t x : (*changed)[pairAt[i]]) {
        if (std::binary_search(here.begin(), here.end(), x)) moved.push_back(x);
      }
      if (!moved.empty()) {
        // Changed against the first parent: a merge may still pass them to another parent.
        if (!otherParents(chain[i], roots[i], moved)) return false;
        here = minus(here, moved);
      }
    }
    if (trying_) {
      trial& t = byFolder ? byFolder_ : byDiff_;
      t.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      t.pairs += chain.size() - 1;
    }
    deliver(chain.back(), std::move(here));
    return true;
  }

  void answer(uint32_t r, std::string date) {
    if (!answers_[r]) --open_;
    answers_[r] = std::move(date);
  }

  // The chain's steps from git's listing of what each commit changed against its first parent,
  // while it is read and many paths wait; nullopt leaves them to the trees.
  std::optional<bool> stepByChanges(const std::vector<uint32_t>& chain, std::vector<uint32_t>& paths) {
    uint32_t last = 0;
    for (size_t i = 0; i + 1 < chain.size(); ++i) last = std::max(last, listing_.Position(chain[i]));
    if (!changesThrough(last)) return std::nullopt;
    std::vector<uint32_t> here = std::move(paths);
    for (size_t i = 0; i + 1 < chain.size() && !here.empty(); ++i) {
      const uint32_t pos = listing_.Position(chain[i]);
      const auto at = changeRanks_.begin() + changeStart_[pos];
      const auto end = changeRanks_.begin() + changeStart_[pos + 1];
      std::vector<uint32_t> moved;
      std::set_intersection(here.begin(), here.end(), at, end, std::back_inserter(moved));
      if (moved.empty()) continue;
      // Changed against the first parent: a merge may still pass them to another parent.
      TreePtr tree;
      if (listing_.Parents(chain[i]).size() > 1) {
        auto t = rootTree(chain[i]);
        if (!t) return false;
        tree = *t;
      }
      if (!otherParents(chain[i], tree, moved)) return false;
      here = minus(here, moved);
    }
    deliver(chain.back(), std::move(here));
    return true;
  }

  // Reads git's listing of changes through the commit at this listing position: each position's
  // paths (ranks, sorted) then stand from changeStart_[pos] to changeStart_[pos + 1]. False when
  // the listing stopped first, ended, or was not in the commit listing's order.
  bool changesThrough(uint32_t pos) {
    while (changes_ != nullptr && changeStart_.size() <= size_t{pos} + 1) readChanges();
    return changeStart_.size() > size_t{pos} + 1;
  }

  void readChanges() {
    if (!changes_->Next(changeHash_, changedPaths_)) return stopChanges();
    // The k-th commit git lists is the listing's k-th: anything else ends this way of comparing.
    auto c = listing_.Find(changeHash_);
    if (!c || listing_.Position(*c) + 1 != changeStart_.size()) return stopChanges();
    const size_t from = changeRanks_.size();
    for (const std::string& p : changedPaths_) {
      // A path asked for may be a folder: any change below it is its change.
      for (size_t end = p.find('/'); end != std::string::npos; end = p.find('/', end + 1)) {
        if (auto it = rankOf_.find(std::string_view(p).substr(0, end)); it != rankOf_.end()) {
          changeRanks_.push_back(it->second);
        }
      }
      if (auto it = rankOf_.find(p); it != rankOf_.end()) changeRanks_.push_back(it->second);
    }
    std::sort(changeRanks_.begin() + static_cast<std::ptrdiff_t>(from), changeRanks_.end());
    changeRanks_.erase(std::unique(changeRanks_.begin() + static_cast<std::ptrdiff_t>(from), changeRanks_.end()),
                       changeRanks_.end());
    changeStart_.push_back(static_cast<uint32_t>(changeRanks_.size()));
  }

  void stopChanges() {
    if (changes_ != nullptr) changes_->Stop();
    changes_ = nullptr;
  }

  // Each period of steps while git lists changes starts with a trial, a few steps each way, and
  // git's listing is stopped for good once the trees cost less per pair of commits: it costs the
  // same for every commit, the trees less the fewer and the more clustered the paths that wait.
  bool chooseTrees(bool& timed) {
    constexpr size_t kTrial = 8, kPeriod = 512;
    const size_t k = changeSteps_++ % kPeriod;
    if (k == 0) viaChanges_ = viaTrees_ = {};
    if (k == 2 * kTrial && viaChanges_.pairs > 0 && viaTrees_.pairs > 0 &&
        viaTrees_.seconds * static_cast<double>(viaChanges_.pairs) <
            viaChanges_.seconds * static_cast<double>(viaTrees_.pairs)) {
      stopChanges();
      return true;
    }
    timed = k < 2 * kTrial;
    return k >= kTrial && k < 2 * kTrial;
  }

  // Each period of steps whose paths lie in few folders starts with a trial, a few steps each
  // way; the rest of the period goes the way that cost less per pair of commits.
  bool chooseFolder() {
    constexpr size_t kTrial = 8, kPeriod = 512;
    const size_t k = eligible_++ % kPeriod;
    trying_ = k < 2 * kTrial;
    if (trying_) {
      if (k == 0) byFolder_ = byDiff_ = {};
      return k < kTrial;
    }
    if (k == 2 * kTrial) {
      preferFolder_ = byFolder_.seconds * static_cast<double>(byDiff_.pairs) <=
                      byDiff_.seconds * static_cast<double>(byFolder_.pairs);
    }
    return preferFolder_;
  }

  // The folders whose objects stand for the paths in a comparison: the paths' own folders when
  // they are few, or, for a few paths, the deepest folder holding them all; none when some path is
  // at the top. Many paths spread over many folders are compared by diffs alone: a folder above
  // them all changes too often to spare any.
  std::vector<std::string> foldersOf(const std::vector<uint32_t>& paths) const {
    constexpr size_t kMaxFolders = 4;
    constexpr size_t kMaxUnderCommon = 64;
    std::vector<uint32_t> ids;
    for (uint32_t r : paths) {
      const uint32_t f = ranked_.folder[r];
      if (f == RankedPaths::kTop) return {};
      if (std::find(ids.begin(), ids.end(), f) != ids.end()) continue;
      ids.push_back(f);
      if (ids.size() > kMaxFolders) break;
    }
    std::vector<std::string> out;
    if (ids.size() <= kMaxFolders) {
      for (uint32_t f : ids) out.push_back(ranked_.folders[f]);
      return out;
    }
    if (paths.size() > kMaxUnderCommon) return out;
    // Ranks sort by components, so what the first and last paths share, all of them share.
    const auto& a = ranked_.components[paths.front()];
    const auto& b = ranked_.components[paths.back()];
    size_t k = 0;
    while (k + 1 < a.size() && k + 1 < b.size() && a[k] == b[k]) ++k;
    if (k == 0) return out;
    std::string common(a[0]);
    for (size_t d = 1; d < k; ++d) (common += '/') += a[d];
    out.push_back(std::move(common));
    return out;
  }

  // Marks the pairs of the chain where each of the folders names the same object on both sides:
  // no path below them changed there. Git resolves the folders in its own process, so only their
  // object names travel. Also asks ahead for the commits that follow the chain, which the paths
  // left unchanged go on to.
  void sameFolders(const std::vector<uint32_t>& chain, const std::vector<uint32_t>& ahead,
                   const std::vector<std::string>& folders, std::vector<bool>& same) {
    for (uint32_t x : chain) {
      for (const std::string& f : folders) trees_.WantEntry(listing_.TreeRaw(x), f);
    }
    for (uint32_t x : ahead) {
      for (const std::string& f : folders) trees_.WantEntry(listing_.TreeRaw(x), f);
    }
    std::vector<std::vector<std::optional<std::string>>> at(chain.size());
    for (size_t i = 0; i < chain.size(); ++i) {
      for (const std::string& f : folders) {
        auto e = trees_.Entry(listing_.TreeRaw(chain[i]), f);
        // An answer git could not give leaves the diffs to decide.
        at[i].push_back(e ? std::move(*e) : std::nullopt);
      }
    }
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      if (same[i]) continue;
      bool all = true;
      for (size_t f = 0; f < folders.size() && all; ++f) {
        // Nothing found on either side proves nothing: git's lookup is not the diff's.
        all = at[i][f] && at[i + 1][f] && *at[i][f] == *at[i + 1][f];
      }
      if (all) same[i] = true;
    }
  }

  // Paths that differ between merge c and its first parent go to the first later parent where
  // they are unchanged; the rest changed in c. For a commit with one parent they all changed in c.
  bool otherParents(uint32_t c, const TreePtr& tree, std::vector<uint32_t> remaining) {
    const std::vector<uint32_t> parents(listing_.Parents(c).begin(), listing_.Parents(c).end());
    for (size_t k = 1; k < parents.size() && !remaining.empty(); ++k) {
      if (!listing_.Load(parents[k])) return false;
      auto ptree = rootTree(parents[k]);
      if (!ptree) return false;
      std::vector<uint32_t> changed;
      if (!compare_.Diff(tree, *ptree, remaining, changed)) return false;
      deliver(parents[k], minus(remaining, changed));
      remaining = std::move(changed);
    }
    for (uint32_t id : remaining) answer(id, std::string(platform::TrimSpace(listing_.IsoDate(c))));
    return true;
  }

  // One commit: the root case, or a commit whose first parent cannot be walked ahead of.
  bool single(uint32_t c, const std::vector<uint32_t>& paths) {
    const std::vector<uint32_t> parents(listing_.Parents(c).begin(), listing_.Parents(c).end());
    for (uint32_t p : parents) {
      if (!listing_.Load(p)) return false;
    }
    auto tree = rootTree(c);
    if (!tree) return false;
    const std::string date = listing_.IsoDate(c);
    if (parents.empty()) {
      std::vector<uint32_t> present;
      if (!compare_.Diff(*tree, nullptr, paths, present)) return false;
      for (uint32_t id : paths) answer(id, "");
      for (uint32_t id : present) answers_[id] = std::string(platform::TrimSpace(date));
      return true;
    }
    auto ptree = rootTree(parents[0]);
    if (!ptree) return false;
    std::vector<uint32_t> changed;
    if (!compare_.Diff(*tree, *ptree, paths, changed)) return false;
    deliver(parents[0], minus(paths, changed));
    return otherParents(c, *tree, changed);
  }

  git::CommitListing& listing_;
  git::TreeReader& trees_;
  const RankedPaths ranked_;
  TreeComparison compare_;
  const std::vector<std::string>& paths_;
  const KnownDates& known_;
  std::vector<std::optional<std::string>> answers_;  // by rank
  size_t open_;                                      // paths not yet answered
  // How steps whose paths lie in few folders compare commits: by diffs alone, or by the folders'
  // objects first. Which is cheaper depends on the history (how deep the folders lie, how many
  // trees neighbouring commits share), so the walk times both now and then and takes the cheaper.
  // The answers are the same either way.
  struct trial {
    double seconds = 0;
    size_t pairs = 0;
  };
  trial byFolder_, byDiff_, viaChanges_, viaTrees_;
  bool trying_ = false;
  bool preferFolder_ = true;
  size_t eligible_ = 0;
  // What each commit changed, from git's listing, by listing position: ranks of the paths asked.
  git::ChangeListing* changes_ = nullptr;  // null: the trees decide
  size_t manyPaths_ = 0;
  size_t changeSteps_ = 0;
  std::unordered_map<std::string_view, uint32_t> rankOf_;
  std::vector<uint32_t> changeStart_{0};  // position -> its first entry in changeRanks_
  std::vector<uint32_t> changeRanks_;
  std::string changeHash_;
  std::vector<std::string> changedPaths_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> waiting_;
  std::unordered_set<uint32_t> queued_;
  std::priority_queue<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>, std::greater<>> queue_;
};

}  // namespace

std::vector<std::optional<std::string>> lastChangeDates(git::CommitListing& listing, git::TreeReader& trees,
                                                        const std::vector<std::string>& paths, const KnownDates& known,
                                                        const ChangesRoute& route) {
  return LastChangeWalk(listing, trees, paths, known, route).Run();
}

}  // namespace kestrova::history
