/*
 * Turns a user's extension list into lower-case suffixes and tests paths against them without
 * regard to ASCII case; also rounds figures to a number of decimals.
 */
#include "analyzer/shared.h"

#include <cmath>

#include "platform/gofmt.h"

namespace kestrova::analyzer {

ExtensionFilter buildExtensionFilter(const std::vector<std::string>& extensions) {
  if (extensions.empty()) return std::nullopt;
  for (const auto& e : extensions) {
    if (e == kEveryExtension) return std::nullopt;
  }
  std::vector<std::string> f;
  f.reserve(extensions.size());
  for (const auto& e : extensions) {
    std::string_view v = e;
    // One leading dot is dropped and one put back: "go", ".go" and ".GO" all become ".go".
    if (!v.empty() && v.front() == '.') v.remove_prefix(1);
    f.push_back("." + platform::ToLowerASCII(v));
  }
  return f;
}

bool matchesExtensions(const std::string& path, const std::vector<std::string>& filter) {
  std::string lower = platform::ToLowerASCII(path);
  for (const auto& suffix : filter) {
    // The suffix's dot keeps "cargo" from passing as a "go" file.
    if (lower.ends_with(suffix)) return true;
  }
  return false;
}

double roundTo(double value, int digits) {
  double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

}  // namespace kestrova::analyzer
