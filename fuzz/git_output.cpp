#include "git/parse.h"
#include "targets.h"

namespace kestrova::fuzz {

void GitOutput(std::string_view data) {
  const std::vector<std::string> lines = git::SplitLines(data);
  (void)git::SplitNul(data);
  for (const std::string& line : lines) (void)git::UnquotePath(line);
  (void)git::NameOnlyPaths(lines);
  (void)git::NonBlankLines(lines);
  (void)git::ParseAuthorsWithFiles(lines);
  (void)git::ParseCommitGroups(lines, lines.empty() ? std::string_view("\x1e") : std::string_view(lines.front()));
  (void)git::ParseHashAuthors(lines);
  (void)git::ParseRecords(lines);
}

}  // namespace kestrova::fuzz
