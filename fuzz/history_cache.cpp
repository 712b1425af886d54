#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "git/identity.h"
#include "history/cache.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "targets.h"

namespace kestrova::fuzz {
namespace {

// A private folder of this process's own, made once.
const std::string& folder() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/kestrova-fuzz-XXXXXX";
    Require(::mkdtemp(path.data()) != nullptr, "no temporary folder");
    return path;
  }();
  return dir;
}

void writePrivate(const std::string& path, std::string_view bytes) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  Require(fd >= 0, "cannot write " + path);
  for (std::string_view rest = bytes; !rest.empty();) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    Require(n > 0, "cannot write " + path);
    rest.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
}

}  // namespace

// The input is the body of a history cache file (what stands between its view line and its closing
// digest); the target frames it as the program writes it, so that the reader gets past the checks
// and parses it. It must be read without a fault. Then a run adds one window start and writes the
// cache back: the file written must read back whole, with that start in it.
void HistoryCacheFile(std::string_view data) {
  const git::HistoryIdentity id{"/fuzz/.git", "view of the fuzzed history\n", std::string(40, 'a')};
  const auto probe = history::HistoryCache::Open(folder(), id);
  Require(probe != nullptr, "no cache opened");
  auto view = platform::Sha256Hex(id.View);
  Require(view.has_value(), "no digest");
  std::string file = "kestrova history cache 2\nview " + *view + "\n";
  file.append(data);
  auto sum = platform::Sha256Hex(file);
  Require(sum.has_value(), "no digest");
  file += "sha256 " + *sum + "\n";
  writePrivate(probe->File(), file);

  const auto read = history::HistoryCache::Open(folder(), id);
  read->Load();
  (void)read->Rejected();
  (void)read->KeepsLastChanges();
  (void)read->LastChanges(id.Head);
  (void)read->Merge(id.Head);
  (void)read->OlderCommit(id.Head);
  read->AddOlderCommit(id.Head, 1);
  Require(read->Save().has_value(), "the cache could not be written back");

  const auto again = history::HistoryCache::Open(folder(), id);
  Require(!again->Rejected(), "a cache this program wrote reads back as damaged");
  Require(again->OlderCommit(id.Head).has_value(), "the window start added is not read back");
  ::unlink(probe->File().c_str());
}

}  // namespace kestrova::fuzz
