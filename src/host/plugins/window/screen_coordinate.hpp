#pragma once

#include <optional>

namespace vh::host::plugins {

// A screen coordinate the page sent, truncated toward zero; nothing when it lies beyond what an
// int holds (no monitor is there, and converting it would be undefined).
std::optional<int> screen_coordinate(double value);

}  // namespace vh::host::plugins
