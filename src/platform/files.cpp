#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fd.h"
#include "platform/path_text.h"

namespace kestrova::platform {

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

Error SystemFailure(std::string_view op, std::string_view path, int err) {
  std::string msg(op);
  msg += ' ';
  msg += path;
  msg += ": ";
  msg += ErrnoText(err);
  return Error::WithDetail(std::move(msg), SystemError{err});
}

std::string ByteSize(std::size_t n) {
  if (n != 0 && n % kMiB == 0) return std::to_string(n / kMiB) + " MiB";
  if (n != 0 && n % kKiB == 0) return std::to_string(n / kKiB) + " KiB";
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

Expected<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes, FollowLinks links) {
  const std::string context = "read " + path;
  const int noFollow = links == FollowLinks::No ? O_NOFOLLOW : 0;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | noFollow));
  if (!fd) return Fail(Error::Wrap(context, SystemFailure("open", path, errno)));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(Error::Wrap(context, SystemFailure("stat", path, errno)));
  if (!S_ISREG(st.st_mode)) return Fail(Error::Wrap(context, Error("not a regular file")));
  auto tooLarge = [&] { return Fail(Error::Wrap(context, Error("larger than " + ByteSize(maxBytes)))); };
  if (static_cast<std::size_t>(st.st_size) > maxBytes) return tooLarge();

  // The size is only a hint: the file may grow while it is read, so the limit is kept while reading.
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    // One byte past the limit is enough to tell that the file is larger.
    const std::size_t left = maxBytes - data.size();
    const std::size_t want = left < sizeof buf ? left + 1 : sizeof buf;
    const ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Error::Wrap(context, SystemFailure("read", path, errno)));
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > maxBytes) return tooLarge();
  }
  return data;
}

namespace {

// 0, or the errno of the write that failed.
int WriteFully(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

Status WriteAll(int fd, std::string_view data, std::string_view name) {
  if (const int err = WriteFully(fd, data); err != 0) return Fail(SystemFailure("write", name, err));
  return Ok();
}

std::optional<FlushFailure> WriteSyncClose(UniqueFd& fd, std::string_view data) {
  if (const int err = WriteFully(fd.get(), data); err != 0) return FlushFailure{"write", err};
  const int syncErr = ::fsync(fd.get()) == 0 ? 0 : errno;
  const int closeErr = fd.Close();
  if (syncErr != 0) return FlushFailure{"sync", syncErr};
  if (closeErr != 0) return FlushFailure{"close", closeErr};
  return std::nullopt;
}

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows before ELOOP

std::string DirOf(const std::string& p) {
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string BaseOf(const std::string& p) {
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The links under /proc/<pid>/fd name open descriptions, not paths: what the shell opened (perhaps
// for appending) is written through, never replaced by another file of the same name.
bool OnProcfs(const std::string& dir) {
  struct statfs fs {};
  return ::statfs(dir.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The file a rename must replace for a write through path to land where opening it would have:
// its chain of symbolic links followed. Empty when it must be written as it is instead.
std::string ReplaceableFile(const std::string& path) {
  if (path.ends_with('/')) return {};
  std::string file = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    // Not there (a new file, or a dangling link's target), or an error creating it will report.
    if (::lstat(file.c_str(), &st) != 0) return file;
    if (S_ISREG(st.st_mode)) return file;
    if (!S_ISLNK(st.st_mode) || hops == kMaxLinks || OnProcfs(DirOf(file))) return {};
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(file.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) == target.size()) return {};
    target.resize(static_cast<std::size_t>(n));
    file = target.front() == '/' ? target : DirOf(file) + "/" + target;
  }
}

// Temporary files are named ".<name>.tmp<random>": the first 64 bytes of the target's name (a
// short stem keeps the name under NAME_MAX whatever the length of the file's own name) and a
// number below kTempRandomLimit.
constexpr std::uint64_t kTempRandomLimit = 1000000000;
constexpr std::size_t kTempStemBytes = 64;

std::string TempPrefix(const std::string& file) {
  return "." + BaseOf(file).substr(0, kTempStemBytes) + ".tmp";
}

// True for the name of one of our temporary files for a target whose temporaries start prefix.
bool IsTempName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  const std::string_view digits = name.substr(prefix.size());
  const std::size_t maxDigits = std::to_string(kTempRandomLimit - 1).size();
  if (digits.empty() || digits.size() > maxDigits) return false;
  if (digits.size() > 1 && digits.front() == '0') return false;  // written without leading zeros
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Removes the temporary files that earlier writes of `file` left behind: a run killed (SIGKILL, a
// second signal, a crash) between creating its temporary file and renaming it never removes it.
//
// A temporary file is left alone unless every one of these holds:
//  - its name is exactly this target's pattern (IsTempName), so that no file of the user's or of
//    another target's writes is touched;
//  - it is a regular file (not a link, FIFO, device or folder) owned by this user;
//  - no writer holds it: a writer keeps an exclusive flock on its temporary file from the moment it
//    creates it until it closes it, and the kernel drops that lock when the writer dies, however
//    it dies. The lock rather than a process id in the name: ids are reused, and mean nothing to a
//    writer in another PID namespace or on another machine sharing the folder;
//  - it was last modified kStaleTempAge ago or more. This covers the moments the lock cannot: just
//    after the file is created and before it is locked, just after it is closed and before it is
//    renamed, and file systems whose locks are not seen by every machine using them. A write
//    takes well under that time from creating the file to renaming it.
// Best effort: a folder that cannot be read or a file that cannot be looked at or locked stays.
void RemoveStaleTemps(const std::string& file) {
  const std::string dir = DirOf(file);
  const std::string prefix = TempPrefix(file);
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return;
  const int dfd = ::dirfd(d.get());
  const auto now = std::chrono::system_clock::now();
  while (const dirent* e = ::readdir(d.get())) {
    if (!IsTempName(e->d_name, prefix)) continue;
    struct stat named {};
    if (::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) continue;
    // Opened without following a link and checked again, so that what is locked and judged is the
    // file looked at by name.
    UniqueFd fd(::openat(dfd, e->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != named.st_ino ||
        st.st_dev != named.st_dev || st.st_uid != ::geteuid()) {
      continue;
    }
    const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (now - modified < kStaleTempAge) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Still the same file under that name (not one another run removed and a new writer created).
    struct stat again {};
    if (::fstatat(dfd, e->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_ino == st.st_ino &&
        again.st_dev == st.st_dev) {
      ::unlinkat(dfd, e->d_name, 0);
    }
  }
}

// A new file next to `file`, named as TempPrefix says, created with 0666 so that the umask (and a
// default ACL of the folder) give it the mode a newly created file gets, and locked for as long as
// it is open (see RemoveStaleTemps). 0 or the errno of the last attempt.
int CreateTemp(const std::string& file, UniqueFd& fd, std::string& tempPath) {
  const std::string stem = DirOf(file) + "/" + TempPrefix(file);
  std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()));
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    std::string candidate = stem + std::to_string(random() % kTempRandomLimit);
    fd = UniqueFd(::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) {
      // Where locks are not supported, no cleaner can lock the file either, and none removes it.
      (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
      tempPath = std::move(candidate);
      return 0;
    }
    err = errno;
  }
  return err;
}

}  // namespace

OutputFile::OutputFile(OutputFile&& o) noexcept
    : path_(std::move(o.path_)),
      target_(std::move(o.target_)),
      temp_(std::exchange(o.temp_, {})),
      fd_(std::move(o.fd_)) {}

OutputFile& OutputFile::operator=(OutputFile&& o) noexcept {
  if (this != &o) {
    Discard();
    path_ = std::move(o.path_);
    target_ = std::move(o.target_);
    temp_ = std::exchange(o.temp_, {});
    fd_ = std::move(o.fd_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  Discard();
}

void OutputFile::Discard() {
  fd_.Close();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Expected<OutputFile> OutputFile::Create(const std::string& path) {
  OutputFile f;
  f.path_ = path;
  const std::string file = ReplaceableFile(path);
  auto inPlace = [&]() -> Expected<OutputFile> {
    f.fd_ = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!f.fd_) return Fail(SystemFailure("open", path, errno));
    return std::move(f);
  };
  if (file.empty()) return inPlace();

  // Opened as a direct write would open it, so that what that refuses is still refused, in its words.
  UniqueFd existing(::open(file.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (existing) {
    if (::fstat(existing.get(), &st) != 0 || !S_ISREG(st.st_mode)) return inPlace();
  } else if (errno != ENOENT) {
    return Fail(SystemFailure("open", path, errno));
  }

  RemoveStaleTemps(file);
  if (const int err = CreateTemp(file, f.fd_, f.temp_); err != 0) {
    // A file one may write in a folder one may not: it can only be rewritten where it is.
    if (existing && (err == EACCES || err == EPERM)) return inPlace();
    return Fail(SystemFailure("open", path, err));
  }
  // The mode stays what it was; a failure leaves the new file's (it is ours, so that is rare).
  if (existing) (void)::fchmod(f.fd_.get(), st.st_mode & 07777);
  f.target_ = file;
  return f;
}

Status OutputFile::Commit(std::string_view data) {
  if (temp_.empty()) {
    auto written = WriteAll(fd_.get(), data, path_);
    RETURN_IF_ERROR(written);
    fd_.Close();  // an error from closing is ignored, as it always was for a direct write
    return Ok();
  }
  // Every step's failure reads as a failed write of the file the caller named.
  if (const auto failed = WriteSyncClose(fd_, data)) return Fail(SystemFailure("write", path_, failed->Errno));
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(SystemFailure("rename", path_, errno));
  temp_.clear();
  // The rename itself survives a crash only once the folder is on disk; the file is whole either way.
  UniqueFd dir(::open(DirOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) (void)::fsync(dir.get());
  return Ok();
}

Status WriteWholeFile(const std::string& path, std::string_view data) {
  auto f = OutputFile::Create(path);
  RETURN_IF_ERROR(f);
  return f->Commit(data);
}

std::optional<std::string> NotPrivate(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_uid != ::geteuid()) return "owned by another user (uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string("writable by others than its owner");
  return std::nullopt;
}

Status MakePrivateDirs(const std::string& dir) {
  std::vector<std::string> missing;
  std::string cur = dir;
  for (;;) {
    struct stat st {};
    if (::stat(cur.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Fail(SystemFailure("mkdir", cur, ENOTDIR));
      break;
    }
    if (errno != ENOENT) return Fail(SystemFailure("mkdir", cur, errno));
    missing.push_back(cur);
    const std::string parent = DirPath(cur);
    if (parent == cur) break;
    cur = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;  // another run made it meanwhile
      return Fail(SystemFailure("mkdir", *it, errno));
    }
    if (::chmod(it->c_str(), 0700) != 0) return Fail(SystemFailure("chmod", *it, errno));
  }
  return Ok();
}

Expected<std::string> WritePrivateTemp(const std::string& dir, std::string_view prefix, std::string_view data) {
  std::string tmpl = JoinPath(dir, std::string(prefix) + "XXXXXX");
  UniqueFd f(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!f) return Fail(SystemFailure("open", tmpl, errno));
  auto fail = [&](Error e) {
    ::unlink(tmpl.c_str());
    return Fail(std::move(e));
  };
  if (::fchmod(f.get(), 0600) != 0) return fail(SystemFailure("chmod", tmpl, errno));
  if (const auto failed = WriteSyncClose(f, data)) {
    return fail(SystemFailure(failed->Op, tmpl, failed->Errno));
  }
  return tmpl;
}

}  // namespace kestrova::platform
