#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/base64.hpp"
#include "base/result.hpp"

namespace vh::update {

// The base64 of minisign keys and signatures (standard alphabet, RFC 4648 section 4), with the
// update's own error texts. Padding is optional but, when present, must be complete; surrounding
// ASCII whitespace is ignored so that a key pasted with its line end reads.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace vh::update
