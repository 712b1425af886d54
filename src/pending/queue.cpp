#include "pending/queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

#include "hubconfig/location.h"
#include "platform/fd.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/path_text.h"

namespace kestrova::pending {

namespace {

std::atomic<uint64_t> saveCounter{0};

constexpr std::string_view kTempPrefix = ".queue-";

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Gives tmp the name dst unless dst exists. EEXIST means "taken".
int linkNoReplace(const std::string& tmp, const std::string& dst) {
  if (::link(tmp.c_str(), dst.c_str()) == 0) {
    ::unlink(tmp.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // File systems without hard links: an exclusive rename does the same.
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return errno;
}

// Removes the temporary files of saves that never finished (the run was killed between writing and
// linking). Best effort: what cannot be looked at or removed stays.
void removeStaleTemps(const std::string& dir) {
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return;
  const auto now = std::chrono::system_clock::now();
  while (const dirent* e = ::readdir(d.get())) {
    if (!std::string_view(e->d_name).starts_with(kTempPrefix)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (now - modified >= kStaleTempAge) ::unlinkat(::dirfd(d.get()), e->d_name, 0);
  }
}

bool isQueueName(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot, std::string::npos, ".json") == 0;
}

// The entries named like queue files, unsorted: the regular files (what Save writes) apart from
// everything else (FIFOs, symbolic links, devices, sockets, folders), which is never sent. Errors
// carry the SystemError of opendir/readdir.
struct QueueNames {
  std::vector<std::string> Files;
  std::vector<std::string> Others;
};

Expected<QueueNames> queueNames(const std::string& dir) {
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return Fail(platform::SystemFailure("open", dir, errno));
  QueueNames names;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (e == nullptr) {
      if (errno != 0) return Fail(platform::SystemFailure("readdirent", dir, errno));
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !isQueueName(name)) continue;
    bool regular = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    (regular ? names.Files : names.Others).push_back(name);
  }
  return names;
}

}  // namespace

std::optional<DrainLock> TryLockForDrain() {
  auto dir = pendingDir();
  if (!dir) return DrainLock(platform::UniqueFd());
  platform::UniqueFd fd(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // No directory (or none we may open): List finds nothing to send either.
  if (!fd) return DrainLock(platform::UniqueFd());
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) break;  // a file system without locks: sending twice beats never sending
  }
  return DrainLock(std::move(fd));
}

std::string FileName(int64_t unixSeconds, uint64_t seq) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  const size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  char num[32];
  std::snprintf(num, sizeof num, "%04llu", static_cast<unsigned long long>(seq));
  return std::string(stamp, n) + "-" + num + ".json";
}

Expected<std::string> pendingDir() {
  auto dir = hubconfig::Dir();
  if (!dir) return dir;
  return platform::JoinPath(*dir, "pending");
}

kestrova::Status CheckFolder() {
  auto dir = pendingDir();
  RETURN_IF_ERROR(dir);
  if (auto why = platform::NotPrivate(*dir)) {
    return Fail("the pending queue folder " + platform::Quote(*dir) + " is " + *why +
                ": reports are neither queued nor sent from it until it is the user's alone (chmod 700 " +
                platform::Quote(*dir) + ")");
  }
  return Ok();
}

kestrova::Status Save(const payload::ReportPayload& p) {
  auto dir = pendingDir();
  RETURN_IF_ERROR(dir);
  if (auto st = platform::MakePrivateDirs(*dir); !st) return Fail(Error::Wrap("create pending dir", st.error()));
  if (auto st = CheckFolder(); !st) return st;
  removeStaleTemps(*dir);

  auto doc = payload::EncodePayload(p, 2);
  if (!doc) return Fail(Error::Wrap("marshal pending payload", doc.error()));

  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto tmp = platform::WritePrivateTemp(*dir, kTempPrefix, *doc);
  if (!tmp) return Fail(Error::Wrap("write pending file", tmp.error()));

  // Another run may have taken this second's number: move on to the next free one.
  for (;;) {
    const uint64_t seq = saveCounter.fetch_add(1) + 1;
    const std::string dst = platform::JoinPath(*dir, FileName(now, seq));
    const int err = linkNoReplace(*tmp, dst);
    if (err == 0) return Ok();
    if (err != EEXIST) {
      ::unlink(tmp->c_str());
      return Fail(Error::Wrap("write pending file", platform::SystemFailure("link", dst, err)));
    }
  }
}

Expected<std::vector<Entry>> List(std::vector<SetAside>* setAside) {
  auto dir = pendingDir();
  RETURN_IF_ERROR(dir);
  if (auto st = CheckFolder(); !st) return Fail(std::move(st.error()));
  auto names = queueNames(*dir);
  if (!names) {
    if (const auto* sys = names.error().As<SystemError>(); sys != nullptr && sys->Errno == ENOENT) {
      return std::vector<Entry>{};
    }
    return Fail(Error::Wrap("read pending dir", names.error()));
  }
  removeStaleTemps(*dir);
  std::sort(names->Files.begin(), names->Files.end());
  std::vector<Entry> entries;
  for (const std::string& name : names->Files) {
    const std::string path = platform::JoinPath(*dir, name);
    // What cannot be read stays on disk for the user to look at, as what cannot be decoded does. A
    // name turned into a symbolic link since it was listed is not followed.
    // Nor is one someone else could have written.
    if (platform::NotPrivate(path)) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string why;
    if (static_cast<uint64_t>(st.st_size) > kMaxEntryBytes) {
      why = "larger than " + platform::ByteSize(kMaxEntryBytes);
    } else {
      auto data = platform::ReadWholeFile(path, kMaxEntryBytes, platform::FollowLinks::No);
      if (!data) continue;
      auto p = payload::DecodePayload(*data);
      if (p) {
        entries.push_back(Entry{path, std::move(*p)});
        continue;
      }
      why = p.error().Message();
    }
    if (setAside == nullptr) continue;
    if (auto moved = MoveToRejected(path)) setAside->push_back(SetAside{name, std::move(*moved), std::move(why)});
  }
  return entries;
}

kestrova::Status Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Fail(Error::Wrap("remove pending file", platform::SystemFailure("remove", path, errno)));
  }
  return Ok();
}

Expected<std::string> rejectedDir() {
  auto dir = pendingDir();
  if (!dir) return dir;
  return platform::JoinPath(*dir, "rejected");
}

Expected<std::string> MoveToRejected(const std::string& path) {
  auto dir = rejectedDir();
  RETURN_IF_ERROR(dir);
  if (auto st = platform::MakePrivateDirs(*dir); !st) return Fail(Error::Wrap("create rejected dir", st.error()));
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string stem = isQueueName(name) ? name.substr(0, name.size() - 5) : name;
  for (uint64_t n = 1;; ++n) {
    const std::string dst = platform::JoinPath(*dir, n == 1 ? name : stem + "-" + std::to_string(n) + ".json");
    const int err = linkNoReplace(path, dst);
    if (err == 0) return dst;
    if (err != EEXIST) return Fail(Error::Wrap("move rejected file", platform::SystemFailure("link", dst, err)));
  }
}

Contents Survey() {
  auto dir = pendingDir();
  if (!dir) return {};
  auto names = queueNames(*dir);
  if (!names) return {};
  std::sort(names->Others.begin(), names->Others.end());
  return Contents{static_cast<int64_t>(names->Files.size()), std::move(names->Others)};
}

}  // namespace kestrova::pending
