#pragma once
// Files built into the binary: the page template and the report fonts.
#include <optional>
#include <string_view>

namespace kestrova::report::assets {

// The bytes of the embedded file with this base name, or nothing.
std::optional<std::string_view> Find(std::string_view name);

}  // namespace kestrova::report::assets
