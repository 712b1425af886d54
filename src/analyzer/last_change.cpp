/*
 * Dates the last change of many paths in one walk back from the head commit. The walker splits and
 * ranks the paths, then takes commits off a queue; at each it compares the commit's tree with
 * those of its parents, hands unchanged paths on to a parent and dates the rest. Paths whose
 * commits or trees cannot be read keep no answer, while the walk goes on for the others.
 */
#include "analyzer/last_change.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <queue>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/gofmt.h"

namespace kestrova::analyzer {
namespace {

using git::Tree;
using git::TreeEntry;
using TreePtr = std::shared_ptr<const Tree>;

class walker {
 public:
  // Splits "src/a/b.h" into src, a and b.h. The pieces are views into the caller's strings, so
  // `paths` must outlive the walker.
  walker(git::CommitListing& listing, git::TreeReader& trees, const std::vector<std::string>& paths)
      : listing_(listing), trees_(trees), answers_(paths.size()) {
    components_.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      std::string_view p = paths[i];
      while (true) {
        size_t slash = p.find('/');
        components_[i].push_back(p.substr(0, slash));
        if (slash == std::string_view::npos) break;
        p.remove_prefix(slash + 1);
      }
    }
    // Paths are grouped component by component, so they are ordered by their component lists.
    rank_.resize(paths.size());
    std::vector<uint32_t> order(paths.size());
    std::iota(order.begin(), order.end(), 0u);
    // Plain string order would put a-b between a and a/x, as '-' sorts before '/'. By components,
    // a and a/x stay neighbours, which diff needs to find all paths under one name as a single
    // run.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return components_[a] < components_[b]; });
    for (uint32_t r = 0; r < order.size(); ++r) rank_[order[r]] = r;
  }

  std::vector<std::optional<std::string>> Run() {
    if (answers_.empty()) return {};
    auto head = listing_.Head();
    if (!head) return std::move(answers_);
    std::vector<uint32_t> all(answers_.size());
    std::iota(all.begin(), all.end(), 0u);
    deliver(*head, all);
    while (!queue_.empty()) {
      const uint32_t c = queue_.top().second;
      queue_.pop();
      // Both marks of c are cleared before its step, so paths delivered to it later would queue it
      // again instead of being lost.
      queued_.erase(c);
      auto node = waiting_.extract(c);
      if (node.empty()) continue;
      std::vector<uint32_t> paths = std::move(node.mapped());
      std::sort(paths.begin(), paths.end(), [&](uint32_t a, uint32_t b) { return rank_[a] < rank_[b]; });
      // Whatever goes wrong below leaves these paths unanswered, for git to answer.
      if (!step(c, paths)) continue;
    }
    return std::move(answers_);
  }

 private:
  // Leaves paths waiting at commit c, which is queued once however many children deliver to it
  // before its turn. When c cannot be loaded, the paths are dropped here and stay unanswered.
  void deliver(uint32_t c, const std::vector<uint32_t>& paths) {
    if (paths.empty()) return;
    if (!listing_.Load(c)) return;
    auto& w = waiting_[c];
    w.insert(w.end(), paths.begin(), paths.end());
    if (queued_.insert(c).second) {
      queue_.push({listing_.At(c).position, c});
      prefetch(c);
    }
  }

  // Asks for the root trees of the next commits along the first parents, which most paths follow.
  void prefetch(uint32_t c) {
    for (int k = 0; k < 32; ++k) {
      const git::CommitRecord& r = listing_.At(c);
      if (!r.listed) return;
      trees_.Want(git::HexToRaw(r.tree));
      if (r.parentCount == 0) return;
      c = listing_.Parents(c)[0];
    }
  }

  Result<TreePtr> rootTree(uint32_t c) { return trees_.Get(git::HexToRaw(listing_.At(c).tree)); }

  bool step(uint32_t c, const std::vector<uint32_t>& paths) {
    const std::vector<uint32_t> parents(listing_.Parents(c).begin(), listing_.Parents(c).end());
    // With every parent loaded before any tree is compared, a parent that cannot be read fails the
    // step before a path has been handed on.
    for (uint32_t p : parents) {
      if (!listing_.Load(p)) return false;
    }
    auto tree = rootTree(c);
    if (!tree) return false;
    const std::string& date = listing_.At(c).isoDate;
    if (parents.empty()) {
      // A root commit has no parent to compare with, so its tree is compared with nothing: paths
      // it holds get its date, and the others get "", which is an answer, unlike nullopt.
      std::vector<uint32_t> present;
      if (!diff(tree->get(), nullptr, paths, 0, present)) return false;
      for (uint32_t id : paths) answers_[id] = "";
      for (uint32_t id : present) answers_[id] = std::string(platform::TrimSpace(date));
      return true;
    }
    // A path follows the first parent that has it unchanged; only one that differs from every
    // parent is dated here. With parents p and q, a path equal in p goes to p, one that differs in
    // p but equals q goes to q. Absence counts as a state too, so a deletion is dated like an
    // edit. If a later parent's tree fails, paths already delivered go on.
    std::vector<uint32_t> remaining = paths;
    for (uint32_t p : parents) {
      auto ptree = rootTree(p);
      if (!ptree) return false;
      std::vector<uint32_t> changed;
      if (!diff(tree->get(), ptree->get(), remaining, 0, changed)) return false;
      std::vector<uint32_t> same;
      // Both ranges must be in rank order for this: Run sorts the paths and diff sorts what it
      // reports.
      std::set_difference(remaining.begin(), remaining.end(), changed.begin(), changed.end(), std::back_inserter(same),
                          [&](uint32_t a, uint32_t b) { return rank_[a] < rank_[b]; });
      deliver(p, same);
      remaining = std::move(changed);
      if (remaining.empty()) break;
    }
    for (uint32_t id : remaining) answers_[id] = std::string(platform::TrimSpace(date));
    return true;
  }

  // Appends to `changed`, in rank order, the paths (rank-ordered, sharing their first `depth`
  // components) whose entries differ between trees a and b; null stands for no tree there.
  bool diff(const Tree* a, const Tree* b, std::span<const uint32_t> paths, size_t depth,
            std::vector<uint32_t>& changed) {
    size_t i = 0;
    while (i < paths.size()) {
      std::string_view name = components_[paths[i]][depth];
      size_t j = i + 1;
      while (j < paths.size() && components_[paths[j]][depth] == name) ++j;
      const TreeEntry* ea = a ? a->Find(name) : nullptr;
      const TreeEntry* eb = b ? b->Find(name) : nullptr;
      // Equal mode and object name mean everything below is equal too, so the whole run of paths
      // is passed over without reading a subtree. A change of mode alone counts as a difference.
      if ((!ea && !eb) || (ea && eb && ea->mode == eb->mode && ea->oid == eb->oid)) {
        i = j;
        continue;
      }
      std::vector<uint32_t> deeper;
      for (size_t k = i; k < j; ++k) {
        // One run can hold both a path that ends at this name and paths that go on below it, such
        // as a and a/x. The first is judged by the entry itself, the others one level down.
        if (components_[paths[k]].size() > depth + 1) {
          deeper.push_back(paths[k]);
          continue;
        }
        auto same = equivalent(ea, eb);
        if (!same) return false;
        if (!*same) changed.push_back(paths[k]);
      }
      if (!deeper.empty()) {
        // Only a tree leads further down: below a file or a submodule the path is absent.
        TreePtr sa, sb;
        if (ea && ea->mode == git::kModeTree) {
          auto t = trees_.Get(ea->oid);
          if (!t) return false;
          sa = *t;
        }
        if (eb && eb->mode == git::kModeTree) {
          auto t = trees_.Get(eb->oid);
          if (!t) return false;
          sb = *t;
        }
        // With no tree on either side, the deeper paths are absent from both and therefore
        // unchanged.
        if ((sa || sb) && !diff(sa.get(), sb.get(), deeper, depth + 1, changed)) return false;
      }
      i = j;
    }
    std::sort(changed.begin(), changed.end(), [&](uint32_t x, uint32_t y) { return rank_[x] < rank_[y]; });
    return true;
  }

  // Whether git's diff of these two entries (either may be absent) shows nothing: equal names, or
  // trees that hold the same files under other object names (an empty tree equals no entry).
  std::optional<bool> equivalent(const TreeEntry* a, const TreeEntry* b) {
    if (!a && !b) return true;
    if (a && b && a->mode == b->mode && a->oid == b->oid) return true;
    // A file or submodule that got past the equality test differs from whatever is opposite, be it
    // nothing or a folder. Only trees, or a tree and no entry, need their contents compared.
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

  // Walks both entry lists in step, pairing entries by name and giving a name found on one side a
  // null partner: {a, b} against {b, c} gives a with none, b with b, none with c. The first
  // difference or unreadable tree ends it.
  std::optional<bool> sameContent(const Tree* a, const Tree* b) {
    auto sides = [](const Tree* t) {
      std::vector<const TreeEntry*> v;
      if (t)
        for (const TreeEntry& e : t->Entries()) v.push_back(&e);
      // Git stores a folder as if its name ended in '/', so stored order is not plain name order;
      // the pairing below needs the latter.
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

  git::CommitListing& listing_;
  git::TreeReader& trees_;
  // By index in the caller's list: nullopt is unanswered, "" is a path the walk followed to a root
  // commit that lacks it.
  std::vector<std::optional<std::string>> answers_;
  std::vector<std::vector<std::string_view>> components_;
  std::vector<uint32_t> rank_;
  // The paths waiting at each commit; a path waits at one commit at a time, since step hands it to
  // a single parent.
  std::unordered_map<uint32_t, std::vector<uint32_t>> waiting_;
  std::unordered_set<uint32_t> queued_;
  // Pairs of position and commit; std::greater puts the smallest position on top.
  std::priority_queue<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>, std::greater<>> queue_;
};

}  // namespace

// The answers stand in the order of `paths`, one for each, duplicates included.
std::vector<std::optional<std::string>> lastChangeDates(git::CommitListing& listing, git::TreeReader& trees,
                                                        const std::vector<std::string>& paths) {
  return walker(listing, trees, paths).Run();
}

}  // namespace kestrova::analyzer
