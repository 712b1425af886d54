#pragma once
// Where the hub settings live. The pending queue sits beside them, so it links this library for
// its directory.
#include <string>

#include "platform/error.h"

namespace kestrova::hubconfig {

// KESTROVA_CONFIG when set and not empty (used as given), else $HOME/.kestrova/config.json.
// Fails only when there is no home directory: "resolve home directory: ...".
Expected<std::string> Path();

// The directory part of Path().
Expected<std::string> Dir();

}  // namespace kestrova::hubconfig
