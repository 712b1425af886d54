#include "analyzer/views.h"

#include "platform/gofmt.h"

namespace kestrova::analyzer {

std::string FormatPercent(double ratio, int decimals) {
  return platform::FormatFixed(ratio * 100.0, decimals) + "%";
}

std::string HighlightAboveHalf(double ratio, std::string_view cls) {
  if (!(ratio > 0.5)) return "";
  return " " + std::string(cls);
}

}  // namespace kestrova::analyzer
