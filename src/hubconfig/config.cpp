#include "hubconfig/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/json.h"

namespace kestrova::hubconfig {

namespace {

// Whole file, or the errno of the failing step in *err.
kestrova::Result<std::string> readFile(const std::string& path, int* err) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return Fail("open " + path + ": " + platform::ErrnoText(errno));
  }
  std::string data;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      ::close(fd);
      return Fail("read " + path + ": " + platform::ErrnoText(*err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace

kestrova::Result<Config> Load() {
  auto path = Path();
  if (!path) return Fail(path.error());

  int err = 0;
  auto data = readFile(*path, &err);
  if (!data) {
    if (err == ENOENT) return Config{std::string(kDefaultHubURL)};
    return Fail(Error::Wrap("read " + *path, data.error()));
  }

  Config cfg;
  try {
    const auto j = platform::Json::parse(*data);
    if (!j.is_null() && !j.is_object()) {
      return Fail(
          Error::Wrap("parse " + *path, Error(std::string("settings must be a JSON object, not ") + j.type_name())));
    }
    if (j.is_object()) {
      if (auto it = j.find("hub_url"); it != j.end() && !it->is_null()) {
        if (!it->is_string()) {
          return Fail(
              Error::Wrap("parse " + *path, Error(std::string("hub_url must be a text, not ") + it->type_name())));
        }
        cfg.HubURL = it->get<std::string>();
      }
    }
  } catch (const std::exception& e) {
    return Fail(Error::Wrap("parse " + *path, Error(e.what())));
  }
  if (cfg.HubURL.empty()) cfg.HubURL = std::string(kDefaultHubURL);
  return cfg;
}

std::string ResolveHubURL(const std::string& configured) {
  if (std::string env = detail::envOr("KESTROVA_HUB_URL"); !env.empty()) return env;
  if (!configured.empty()) return configured;
  return std::string(kDefaultHubURL);
}

}  // namespace kestrova::hubconfig
