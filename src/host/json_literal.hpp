#pragma once

#include <string_view>

namespace vh::host {

// The deepest nesting that may go into a script as code. JSON.parse takes any depth; the script
// parser recurses, and a batch whose script fails to parse loses every event in it.
inline constexpr int kMaxLiteralDepth = 64;

// Whether `json_text` can be written into a script as it is, where it then is a JavaScript
// literal with the very value JSON.parse would give it, and can be nothing but data. That holds
// when the text is strict JSON (one value, valid UTF-8, nesting within kMaxLiteralDepth) and in
// addition holds
// - no key "__proto__": in an object literal it sets the prototype, where JSON.parse makes a
//   property;
// - no \u escape: an escaped key can spell "__proto__", and a lone surrogate is safer left to
//   JSON.parse;
// - no U+2028 or U+2029: older script engines end a line at them, even inside a string.
// Anything else is sent through JSON.parse. Allocates nothing; any thread.
bool is_plain_json_literal(std::string_view json_text);

}  // namespace vh::host
