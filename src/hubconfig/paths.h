#pragma once
// Where the hub settings and the queue live. Inline so that the queue can find its directory
// without linking the settings reader.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/paths.h"

namespace kestrova::hubconfig {

namespace detail {
inline std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}
}  // namespace detail

using platform::CleanPath;
using platform::DirPath;
using platform::JoinPath;

// KESTROVA_CONFIG when set and not empty (used as given), else $HOME/.kestrova/config.json.
// Fails only when there is no home directory: "resolve home directory: ...".
inline kestrova::Result<std::string> Path() {
  if (std::string env = detail::envOr("KESTROVA_CONFIG"); !env.empty()) return env;
  const std::string home = detail::envOr("HOME");
  if (home.empty()) return Fail(Error::Wrap("resolve home directory", Error("$HOME is not defined")));
  return JoinPath(JoinPath(home, ".kestrova"), "config.json");
}

// The directory part of Path().
inline kestrova::Result<std::string> Dir() {
  auto p = Path();
  if (!p) return p;
  return DirPath(*p);
}

}  // namespace kestrova::hubconfig
