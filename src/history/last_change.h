#pragma once
// The last change of many paths in one walk over history: per path, the committer date that
// `git log -1 --format=%cI -- <path>` prints (with literal pathspecs).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "git/changes.h"
#include "git/commits.h"
#include "git/trees.h"
#include "history/cache.h"
#include "platform/context.h"

namespace kestrova::history {

// Git's default history simplification, followed for every path at once: from HEAD, a commit
// whose entry for the path equals its parent's passes the path on to that parent; a merge passes it
// to the first parent with an equal entry; the first commit that differs from all of its parents
// (or a root commit that has the path) is the answer, and a path no commit shows gets "". Entries
// are compared as git's tree diff does, skipping subtrees whose object names match. Paths the walk
// cannot answer (a missing object, a listing that ended early) are left nullopt for the caller to
// ask git about.
// `known`, when given, tells what earlier walks found: the dates of a walk from a commit (by its
// full name), or null. A path that reaches such a commit and is among its dates takes that date
// there, since a walk from that commit would have gone the same way.
using KnownDates = std::function<const PathDates*(std::string_view commit)>;
// For many paths, git's own diff of every commit against its first parent (git/changes.h) can cost
// less than reading trees out and comparing them here: with Changes, the walk takes what each
// commit changed from there while more than ManyPaths paths wait and the trees, tried now and then,
// cost more; it compares trees after that, and wherever that listing cannot answer.
struct ChangesRoute {
  git::ChangeListing* Changes = nullptr;
  size_t ManyPaths = 0;
};
std::vector<std::optional<std::string>> lastChangeDates(git::CommitListing& listing, git::TreeReader& trees,
                                                        const std::vector<std::string>& paths,
                                                        const KnownDates& known = {}, const ChangesRoute& route = {});

}  // namespace kestrova::history
