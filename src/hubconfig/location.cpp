#include "hubconfig/location.h"

#include <cstdlib>

#include "platform/path_text.h"

namespace kestrova::hubconfig {

Expected<std::string> Path() {
  if (const char* env = std::getenv("KESTROVA_CONFIG"); env != nullptr && *env != '\0') return std::string(env);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return Fail(Error::Wrap("resolve home directory", Error("$HOME is not defined")));
  }
  return platform::JoinPath(platform::JoinPath(home, ".kestrova"), "config.json");
}

Expected<std::string> Dir() {
  auto p = Path();
  if (!p) return p;
  return platform::DirPath(*p);
}

}  // namespace kestrova::hubconfig
