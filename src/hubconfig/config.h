#pragma once
// Hub settings: where the settings file is, what it says, and which hub URL to use. The file is the
// user's: it is only read, never created or changed.
#include <cstddef>
#include <string>
#include <string_view>

#include "hubconfig/location.h"
#include "platform/error.h"
#include "platform/files.h"

namespace kestrova::hubconfig {

// Used when neither the environment nor the settings file names a hub.
inline constexpr std::string_view kDefaultHubURL = "https://hub.kestrova.io";

// A settings file holds one short URL; anything near this size is not one.
inline constexpr std::size_t kMaxSettingsBytes = platform::kMiB;

struct Config {
  std::string HubURL;  // "hub_url"
};

// Reads the settings file. A missing file gives the defaults; one that cannot be read, is not a
// regular file or is larger than kMaxSettingsBytes "read <path>: ..."; one that is not a JSON
// object with a text hub_url "parse <path>: ...". An empty hub_url becomes the default endpoint.
Expected<Config> Load();

// KESTROVA_HUB_URL when set and not empty, else configured when not empty, else the default.
std::string ResolveHubURL(const std::string& configured);

}  // namespace kestrova::hubconfig
