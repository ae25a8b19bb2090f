#pragma once

#include <cstdint>
#include <span>

namespace vh {

inline constexpr std::uint32_t kWindowIconSize = 256;

// The default window icon: kWindowIconSize squared pixels, RGBA with straight alpha, rows from
// the top, in read-only data (drawn at build time by tools/gen_window_icon.py).
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace vh
