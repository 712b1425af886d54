#pragma once
// Which repository a runner reads, and what decides the parents git shows for its commits besides
// the commits themselves.
#include <string>

#include "git/git.h"
#include "platform/context.h"

namespace kestrova::git {

struct HistoryIdentity {
  std::string Repository;  // the absolute git directory
  // Everything that can make git show other parents for the same commit: the replace refs and
  // whether they are used, the grafts file, the shallow boundary. Equal views, equal histories.
  std::string View;
  std::string Head = {};  // the commit HEAD names, in full
};

// Two or three small git queries; the grafts and shallow files are read directly. An error when
// HEAD names no commit.
Expected<HistoryIdentity> HistoryIdentityOf(const Context& ctx, const Git& g);
}  // namespace kestrova::git
