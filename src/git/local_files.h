#pragma once
// Files of the repository that git opens by itself while answering a query, without asking what
// they are: the .mailmap (for the author count, and for every author with --mailmap) and the
// attribute files (rename detection asks them whether a file is binary; check-attr asks them all).
// A repository prepared by someone else can make one a FIFO, on which git would wait for ever, or
// a link to a device git would read without end; such a file is refused before git gets to it.
// (Settings that name other such files are pinned: see the runner.)
#include <string>
#include <vector>

#include "git/git.h"

namespace kestrova::git {

// The .mailmap at the top of the work tree: fine when absent, a regular file, or a symbolic link
// (git leaves a link in the work tree unread); anything else is an error naming it.
Status CheckMailmap(const std::string& repoPath);

// Before git reads them for these paths (repository-relative): .gitattributes in the top folder
// and in every folder along each path, as CheckMailmap judges the .mailmap; info/attributes in the
// git directory, which git follows when it is a link, must be a regular file or absent; and, when
// the runner names authors by the .mailmap, the .mailmap.
Status CheckLocalFiles(const Context& ctx, const Git& g, const std::vector<std::string>& paths);

}  // namespace kestrova::git
