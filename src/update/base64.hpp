#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vh::update {

// Standard-alphabet base64 (RFC 4648 section 4). Padding is optional but, when present, must be
// complete; surrounding ASCII whitespace is ignored so that a key pasted with its line end reads.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

std::string base64_encode(const std::uint8_t* data, std::size_t size);
inline std::string base64_encode(std::string_view text) {
  return base64_encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace vh::update
