#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fd.h"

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

Expected<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes) {
  const std::string context = "read " + path;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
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

Status WriteAll(int fd, std::string_view data, std::string_view name) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemFailure("write", name, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Status WriteWholeFile(const std::string& path, std::string_view data) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return Fail(SystemFailure("open", path, errno));
  // An error from closing is ignored, as for the output file it is.
  return WriteAll(fd.get(), data, path);
}

}  // namespace kestrova::platform
