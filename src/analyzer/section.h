#pragma once
// A report section: what an analysis's findings amount to, as a severity, and the paragraph that
// words it. Each analysis decides its severity from its own result; the narrative only words it.
#include <string>
#include <string_view>

namespace kestrova::analyzer {

// "info", "warning" or "critical"; shown as written.
using Severity = std::string;
inline constexpr std::string_view SeverityInfo = "info";
inline constexpr std::string_view SeverityWarning = "warning";
inline constexpr std::string_view SeverityCritical = "critical";

struct Section {
  std::string Title;
  std::string Body;
  analyzer::Severity Severity;

  bool operator==(const Section&) const = default;
};

}  // namespace kestrova::analyzer
