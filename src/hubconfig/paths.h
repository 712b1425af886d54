#pragma once
// Where the hub settings and the queue live. Inline so that the queue can find its directory
// without linking the settings reader.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace kestrova::hubconfig {

namespace detail {
inline std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}
}  // namespace detail

// Slash-separated path helpers: CleanPath("a/./b/../c") is "a/c", CleanPath("") is "."; JoinPath
// joins and cleans; DirPath is everything before the last element, cleaned ("x" gives ".").
inline std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

inline std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  std::string s(a);
  s += '/';
  s += b;
  return CleanPath(s);
}

inline std::string DirPath(std::string_view p) {
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return CleanPath(p.substr(0, slash + 1));
}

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
