#pragma once
// Errors are values. An Error carries its full message, an optional wrapped cause, and an optional
// typed detail (for example a hub answer) that callers find by type anywhere along the chain.
#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  // A message that already embeds the cause's text, with the cause kept reachable.
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<Error>(std::move(cause))) {}

  // "context: cause".
  static Error Wrap(std::string_view context, Error cause) {
    std::string msg(context);
    msg += ": ";
    msg += cause.Message();
    return Error(std::move(msg), std::move(cause));
  }

  // An error that carries a typed detail, found again with As<T>().
  template <class T>
  static Error WithDetail(std::string message, T detail) {
    Error e(std::move(message));
    e.detail_ = std::make_shared<std::any>(std::move(detail));
    return e;
  }

  const std::string& Message() const { return message_; }
  const Error* Cause() const { return cause_.get(); }

  // The first detail of type T on this error or any wrapped cause.
  template <class T>
  const T* As() const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
      if (e->detail_) {
        if (const T* d = std::any_cast<T>(e->detail_.get())) return d;
      }
    }
    return nullptr;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const std::any> detail_;
};

// Detail of a failed system call: its errno, so that callers decide on ENOENT and the like
// without reading the message.
struct SystemError {
  int Errno = 0;
};

// Detail of an outcome the command has already told the user about in its own words, and which
// ends the program with Code instead of 1 (a CI gate that was reached, say): nothing more is
// printed for it.
struct ExitStatus {
  int Code = 1;
};

// A value or the error that prevented it. (Not "Result": the analyzer's record of one analysis is
// called that.)
template <class T>
using Expected = std::expected<T, Error>;

// Expected<void>.
using Status = std::expected<void, Error>;
inline Status Ok() {
  return {};
}
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error e) {
  return std::unexpected(std::move(e));
}

// Returns the error of x (an Expected or a Status) from the enclosing function, unchanged.
#define RETURN_IF_ERROR(x) \
  if (!(x)) return ::kestrova::Fail(std::move((x).error()))

}  // namespace kestrova
