#include "hubconfig/config.h"

#include <cerrno>
#include <cstdlib>

#include "platform/json.h"

namespace kestrova::hubconfig {

Expected<Config> Load() {
  auto path = Path();
  RETURN_IF_ERROR(path);

  auto data = platform::ReadWholeFile(*path, kMaxSettingsBytes);
  if (!data) {
    if (const auto* sys = data.error().As<SystemError>(); sys != nullptr && sys->Errno == ENOENT) {
      return Config{std::string(kDefaultHubURL)};
    }
    return Fail(data.error());
  }

  Config cfg;
  auto parsed = platform::ParseJSON(*data);
  if (!parsed) return Fail(Error::Wrap("parse " + *path, std::move(parsed.error())));
  const platform::Json& j = *parsed;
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
  if (cfg.HubURL.empty()) cfg.HubURL = std::string(kDefaultHubURL);
  return cfg;
}

std::string ResolveHubURL(const std::string& configured) {
  if (const char* env = std::getenv("KESTROVA_HUB_URL"); env != nullptr && *env != '\0') return env;
  if (!configured.empty()) return configured;
  return std::string(kDefaultHubURL);
}

}  // namespace kestrova::hubconfig
