#pragma once

#include <string_view>

#include "base/result.hpp"

namespace vh {

// The deepest nesting of arrays and objects taken from a peer. The JSON library copies, compares
// and writes values by recursion, so a deeper value would overflow the stack; no record this
// program reads comes near it.
inline constexpr int kMaxJsonDepth = 128;

// Fails with "JSON nested deeper than 128 levels" when the arrays and objects of `text` nest
// beyond kMaxJsonDepth. It runs before the text is parsed, so that no deep value is ever built.
// Only brackets outside strings count; whether `text` is JSON at all is left to the parser.
Status check_json_depth(std::string_view text);

}  // namespace vh
