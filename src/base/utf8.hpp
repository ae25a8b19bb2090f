#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vh {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes the code point at `pos` and advances past it; false on malformed input.
bool next_code_point(std::string_view bytes, std::size_t& pos, std::uint32_t& code_point);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace vh
