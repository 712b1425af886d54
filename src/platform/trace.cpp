#include "platform/trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/strings.h"

namespace kestrova::platform {

bool Tracing() {
  static const bool on = [] {
    const char* v = std::getenv("KESTROVA_TRACE");
    return v != nullptr && *v != '\0' && std::string_view(v) != "0";
  }();
  return on;
}

void Trace(std::string_view line) {
  if (!Tracing()) return;
  std::string out = "kestrova trace: ";
  out += VisibleText(line);
  out.push_back('\n');
  static std::mutex mu;
  const std::lock_guard lock(mu);
  for (std::string_view rest = out; !rest.empty();) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace kestrova::platform
