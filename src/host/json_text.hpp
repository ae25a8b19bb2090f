#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace vh::host {

// Compact JSON text of a value. Text that is not valid UTF-8 is written with replacement
// characters instead of failing, so a reply can always be written.
std::string to_json_text(const Json& value);

// The JSON text `json_text` as the body of a single-quoted JavaScript string literal, so that
// JSON.parse('<result>') gives back the same text.
std::string escape_for_js_single_quoted(std::string_view json_text);
// The same, added to the end of `out`.
void append_escaped_for_js_single_quoted(std::string& out, std::string_view json_text);

// Base64 (standard alphabet, padded) of raw bytes, and back; nothing when `text` is not base64.
std::string to_base64(const void* data, std::size_t size);
bool from_base64(std::string_view text, std::string& out);

}  // namespace vh::host
