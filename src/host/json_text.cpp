/*
 * Makes compact JSON text from values, escapes that text to sit inside a single-quoted JavaScript
 * string, and converts raw bytes to and from base64. The escaper rewrites only backslash, single
 * quote, CR, LF and U+2028/U+2029, and copies every other byte as it is.
 */
#include "host/json_text.hpp"

#include "base/base64.hpp"

namespace vh::host {

std::string to_json_text(const Json& value) {
  // Indent -1 gives one line with no added spaces, and the replace handler writes invalid UTF-8 as
  // replacement characters instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_escaped_for_js_single_quoted(std::string& out, std::string_view json_text) {
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    const char c = json_text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // U+2028 and U+2029 (E2 80 A8/A9) end a line inside a JavaScript string literal.
        if (c == '\xE2' && i + 2 < json_text.size() && json_text[i + 1] == '\x80' &&
            (json_text[i + 2] == '\xA8' || json_text[i + 2] == '\xA9')) {
          // Writes the escape as text and skips both continuation bytes; an E2 80 cut short at the
          // end of the text is copied byte by byte.
          out += json_text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += c;
        }
    }
  }
}

std::string escape_for_js_single_quoted(std::string_view json_text) {
  std::string out;
  // Leaves room for about one escape per eight bytes plus a little, so most texts grow without
  // reallocating.
  out.reserve(json_text.size() + json_text.size() / 8 + 8);
  append_escaped_for_js_single_quoted(out, json_text);
  return out;
}

std::string to_base64(const void* data, std::size_t size) {
  return base64_encode(static_cast<const std::uint8_t*>(data), size);
}

bool from_base64(std::string_view text, std::string& out) {
  auto bytes = base64_decode_exact(text);
  if (!bytes) return false;
  out.assign(bytes->begin(), bytes->end());
  return true;
}

}  // namespace vh::host
