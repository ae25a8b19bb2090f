#include "host/plugins/window/screen_coordinate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vh::host::plugins {
namespace {

// A point the page asks about may be any number; only those an int holds name a screen place.
TEST(ScreenCoordinate, TruncatesWhatAnIntHoldsAndRefusesTheRest) {
  constexpr int kMost = std::numeric_limits<int>::max();
  constexpr int kLeast = std::numeric_limits<int>::min();
  struct Case {
    double value;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {0.0, 0},
      {1919.9, 1919},
      {-0.5, 0},
      {-1280.7, -1280},
      {static_cast<double>(kMost), kMost},
      {static_cast<double>(kLeast), kLeast},
      {static_cast<double>(kMost) + 1.0, std::nullopt},
      {static_cast<double>(kLeast) - 1.0, std::nullopt},
      {1e300, std::nullopt},
      {-1e300, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(screen_coordinate(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace vh::host::plugins
