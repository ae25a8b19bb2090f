#include "host/plugins/window/screen_coordinate.hpp"

#include <limits>

namespace vh::host::plugins {

std::optional<int> screen_coordinate(double value) {
  // Both bounds are exact doubles; NaN fails both tests.
  constexpr double kBelow = static_cast<double>(std::numeric_limits<int>::min()) - 1.0;
  constexpr double kAbove = static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
  if (!(value > kBelow && value < kAbove)) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace vh::host::plugins
