#include "check.h"
#include "git/parse.h"
#include "git/trees.h"
#include "targets.h"

namespace kestrova::fuzz {

void GitOutput(std::string_view data) {
  const std::vector<std::string> lines = git::SplitLines(data);
  (void)git::SplitNul(data);
  for (const std::string& line : lines) (void)git::UnquotePath(line);
  (void)git::NameOnlyPaths(lines);
  (void)git::NonBlankLines(lines);
  (void)git::ParseAuthorsWithFiles(lines);
  (void)git::ParseCommitGroups(lines);
  (void)git::ParseHashAuthors(lines);
  (void)git::ParseMergeChanges(lines);
  (void)git::ParseRecords(data);

  // The same bytes as a tree object (as `git cat-file --batch` gives it) with either hash length:
  // every entry read is found again by its name.
  for (const std::size_t oidBytes : {20, 32}) {
    auto tree = git::Tree::Parse(std::string(data), oidBytes);
    if (!tree) continue;
    for (const git::TreeEntry& e : (*tree)->Entries()) {
      const git::TreeEntry* found = (*tree)->Find(e.name);
      Require(found != nullptr && found->name == e.name, "tree entry \"" + std::string(e.name) + "\" not found");
      Require(e.oid.size() == oidBytes, "a tree entry with a short object name");
      Require(git::HexToRaw(git::RawToHex(e.oid)) == e.oid, "an object name does not survive hex and back");
    }
  }
}

}  // namespace kestrova::fuzz
