#include "analyses/complexity_churn/complexity_churn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "analyzer/analyses.h"
#include "analyzer/analyzer.h"
#include "analyzer/shared.h"
#include "platform/fd.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kestrova::analyzer {

namespace {

// Newline bytes in a regular file. A read error after the open ends the count without an error.
Expected<int64_t> countFileLines(const std::string& path) {
  // O_NONBLOCK: should the path have become a FIFO since it was checked, opening must not hang.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return Fail("open " + path + ": " + platform::ErrnoText(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail("open " + path + ": not a regular file");
  char buf[8192];
  int64_t lines = 0;
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines += std::count(buf, buf + n, '\n');
  }
  return lines;
}

}  // namespace

Expected<Result> AnalyzeComplexityChurn(const RunInputs& in) {
  Stopwatch sw;
  auto table = churnByFile(in);
  RETURN_IF_ERROR(table);

  std::vector<ComplexityChurnItem> items;
  for (const std::string& p : table->order) {
    if (!passesFilter(p, in.Filter)) continue;
    const std::string full = platform::JoinPath(in.Git.RepoPath(), p);
    // Only regular files (links followed) are read: a tracked link to /dev/zero or a FIFO would
    // never end. Deleted files, directories and submodules are skipped silently too.
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto lines = countFileLines(full);
    if (!lines) continue;
    const int64_t churn = table->counts.at(p);
    items.push_back({p, churn, *lines, *lines * churn});
  }
  // Equal scores keep log order: the most recently changed file first.
  RankAndCap(items, &ComplexityChurnItem::Score, in.MaxResults);

  Result r;
  r.Name = name::ComplexityChurn;
  r.Summary = {{"files_considered", CountPassing(table->order, in.Scope)},
               {"returned", static_cast<int64_t>(items.size())}};
  r.Items = std::move(items);
  r.ExecutionMS = sw.ElapsedMS();
  return r;
}

}  // namespace kestrova::analyzer
