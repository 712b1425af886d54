#pragma once
// The English narrative of the HTML report: a few titled paragraphs, each with a severity, built
// from a finished report. Nothing here fails or runs git; odd or missing inputs only make a
// section fall back to its neutral text or disappear.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/model.h"

namespace kestrova::narrative {

// "info", "warning" or "critical"; the page shows it as written.
using Severity = std::string;
inline constexpr std::string_view SeverityInfo = "info";
inline constexpr std::string_view SeverityWarning = "warning";
inline constexpr std::string_view SeverityCritical = "critical";

struct Section {
  std::string Title;
  std::string Body;
  narrative::Severity Severity;

  bool operator==(const Section&) const = default;
};

// At most seven sections, in the fixed title order; two when the repository is dormant.
std::vector<Section> Build(const analyzer::Report& report);

// Every '_' byte becomes a space.
std::string replaceUnderscores(std::string_view s);

// The velocity trend signal is "no_data".
bool isDormant(const analyzer::Report& report);

std::optional<Section> velocitySection(const analyzer::Result& r, bool dormant);
std::optional<Section> hotspotSection(const analyzer::Result& r);
std::optional<Section> siloSection(const analyzer::Result& r);
std::optional<Section> deadCodeSection(const analyzer::Result& r);
std::optional<Section> couplingSection(const analyzer::Result& r);
std::optional<Section> mergeDisciplineSection(const analyzer::Result& r);
std::optional<Section> aiGovernanceSection(const analyzer::Result& r);

}  // namespace kestrova::narrative
