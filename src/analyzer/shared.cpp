/*
 * Shifts the wanted decimals before the point, rounds and shifts back: 3.14159 with two digits
 * becomes 314.159, 314, then 3.14.
 */
#include "analyzer/shared.h"

#include <cmath>

#include "platform/format.h"

namespace kestrova::analyzer {

double roundTo(double value, int digits) {
  double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

}  // namespace kestrova::analyzer
