#pragma once
// Whole-file input and output with the system's error text in the conventional "op path: reason"
// form; errors from a system call carry a SystemError detail.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/fd.h"

namespace kestrova::platform {

inline constexpr std::size_t kKiB = 1024;
inline constexpr std::size_t kMiB = 1024 * kKiB;

// A temporary file of OutputFile's that nobody has written for this long, and that no writer holds,
// was left by a write that never finished.
inline constexpr std::chrono::seconds kStaleTempAge{60};

// "permission denied" for EACCES and so on: the system's text, starting lower case.
std::string ErrnoText(int err);

// "<op> <path>: <reason>" with SystemError{err} as its detail.
Error SystemFailure(std::string_view op, std::string_view path, int err);

// A byte count as limits are named in messages: "16 MiB", "64 KiB", "1000 bytes".
std::string ByteSize(std::size_t n);

// Reads a whole file of at most maxBytes bytes. Made for paths someone else may have put there:
// opening never waits (a FIFO), anything but a regular file (a device, a directory, a FIFO) is
// refused before a byte is read, and no more than maxBytes + 1 bytes are ever held. Every error
// reads "read <path>: " followed by "open <path>: <reason>", "stat <path>: <reason>" or
// "read <path>: <reason>" (these three with a SystemError detail), "not a regular file" or
// "larger than <ByteSize(maxBytes)>". With FollowLinks::No, a symbolic link is refused when it is
// opened ("open <path>: too many levels of symbolic links").
enum class FollowLinks : bool { No, Yes };
Expected<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes,
                                    FollowLinks links = FollowLinks::Yes);

// A file written as a whole or not at all. A regular file (or a new one, or one reached through
// symbolic links) is written under a temporary name beside it and renamed into place, so that a
// run cut short leaves the earlier content, never an empty or half-written file; the mode of the
// file it replaces is kept. Whatever else the path names (a FIFO, /dev/stdout, a terminal, a file
// in a folder one may not create files in) is opened as it is, created or truncated, with mode
// 0666 before the umask, and written directly. The temporary files of earlier writes of the same
// file that were cut short (the process killed) are removed once they are kStaleTempAge old.
class OutputFile {
 public:
  // Errors: "open <path>: <reason>".
  static Expected<OutputFile> Create(const std::string& path);
  // Writes all of data and puts the file in place. Errors: "write <path>: <reason>" or
  // "rename <path>: <reason>"; the temporary file is removed.
  Status Commit(std::string_view data);

  OutputFile(OutputFile&& o) noexcept;
  OutputFile& operator=(OutputFile&& o) noexcept;
  ~OutputFile();  // an uncommitted temporary file is removed

 private:
  OutputFile() = default;
  void Discard();

  std::string path_;    // as given, for messages
  std::string target_;  // the file the temporary one replaces
  std::string temp_;    // empty when writing directly
  UniqueFd fd_;
};

// OutputFile::Create(path) and Commit(data).
Status WriteWholeFile(const std::string& path, std::string_view data);

// Writes all of data to a file descriptor, retrying short writes.
Status WriteAll(int fd, std::string_view data, std::string_view name);

// The step of WriteSyncClose that failed and its errno; callers name the file as they see it.
struct FlushFailure {
  std::string_view Op;  // "write", "sync" or "close"
  int Errno = 0;
};

// Writes all of data to fd, flushes it to disk and closes fd (also after a failed flush). The
// content of a temporary file that is then renamed or linked into place, so that the final name
// never shows a half-written file, not even after a crash.
std::optional<FlushFailure> WriteSyncClose(UniqueFd& fd, std::string_view data);

// mkdir -p with mode 0700 for every directory it creates, whatever the umask. Existing
// directories are left as they are: they belong to the user.
Status MakePrivateDirs(const std::string& dir);

// Why a file or folder that exists is not this user's alone (owned by another user, or writable by
// its group or by others), as ssh's StrictModes judges the files it reads; nullopt when it is, or
// does not exist. A link is judged by what it leads to.
std::optional<std::string> NotPrivate(const std::string& path);

// Writes data to a fresh file in dir named prefix and six random characters, mode 0600, flushed to
// disk. Returns its path; nothing is left behind on failure.
Expected<std::string> WritePrivateTemp(const std::string& dir, std::string_view prefix, std::string_view data);

}  // namespace kestrova::platform
