#pragma once
// The shell completion templates built into the binary.
#include <optional>
#include <string_view>

namespace kestrova::platform::completion_templates {

// The bytes of the embedded template with this base name ("bash.tmpl"), or nothing.
std::optional<std::string_view> Find(std::string_view name);

}  // namespace kestrova::platform::completion_templates
