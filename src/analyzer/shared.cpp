#include "analyzer/shared.h"

#include <cmath>

#include "analyzer/analyzer.h"
#include "platform/gofmt.h"

namespace kestrova::analyzer {

Expected<ChurnTable> churnByFile(const Context& ctx, const git::Git& g, const std::string& since) {
  auto lines = g.LogNameOnly(ctx, since);
  RETURN_IF_ERROR(lines);
  ChurnTable t;
  for (std::string& path : git::NameOnlyPaths(*lines)) {
    auto [it, inserted] = t.counts.try_emplace(path, 0);
    if (inserted) t.order.push_back(std::move(path));
    ++it->second;
  }
  return t;
}

Expected<int64_t> countCommitsInWindow(const Context& ctx, const git::Git& g, const std::string& since) {
  git::LogOptions o;
  o.Format = "format:%H";
  o.Since = since;
  auto lines = g.Log(ctx, o);
  RETURN_IF_ERROR(lines);
  return static_cast<int64_t>(git::NonBlankLines(*lines).size());
}

ExtensionFilter buildExtensionFilter(const std::vector<std::string>& extensions) {
  if (extensions.empty()) return std::nullopt;
  for (const auto& e : extensions) {
    if (e == kEveryExtension) return std::nullopt;
  }
  std::vector<std::string> f;
  f.reserve(extensions.size());
  for (const auto& e : extensions) {
    std::string_view v = e;
    if (!v.empty() && v.front() == '.') v.remove_prefix(1);
    f.push_back("." + platform::ToLowerASCII(v));
  }
  return f;
}

bool matchesExtensions(const std::string& path, const std::vector<std::string>& filter) {
  std::string lower = platform::ToLowerASCII(path);
  for (const auto& suffix : filter) {
    if (lower.ends_with(suffix)) return true;
  }
  return false;
}

double roundTo(double value, int digits) {
  double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

}  // namespace kestrova::analyzer
