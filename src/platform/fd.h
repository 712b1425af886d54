#pragma once
// The one owner of a file descriptor: whatever path a function leaves by, the descriptor it opened
// is closed.
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kestrova::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { Close(); }

  // -1 when nothing is owned.
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Hands the descriptor over without closing it.
  int Release() { return std::exchange(fd_, -1); }

  // Closes now: 0, or the errno of a failed close, which callers that wrote data must not ignore.
  // The descriptor is gone either way (Linux never keeps it after close, so no retry on EINTR).
  int Close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace kestrova::platform
