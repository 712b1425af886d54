#pragma once
// Queries about the commits one merge brought in, shared by merge discipline and AI governance.
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "git/git.h"
#include "platform/context.h"
#include "platform/error.h"

namespace kestrova::analyzer {

// The commits reachable from the merge but not from its first parent: the merge commit itself and
// what it brought in.
inline std::string mergeRange(const std::string& mergeHash) {
  return mergeHash + "^1.." + mergeHash;
}

struct MergedAuthorSet {
  std::set<std::string> authors;  // distinct author names of the range
  int64_t commits = 0;            // commits of the range, the merge commit included
};

kestrova::Result<MergedAuthorSet> mergedAuthors(const Context& ctx, const git::Git& g, const std::string& mergeHash);

}  // namespace kestrova::analyzer
