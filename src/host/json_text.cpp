#include "host/json_text.hpp"

#include <sodium.h>

namespace vh::host {

std::string to_json_text(const Json& value) {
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
  out.reserve(json_text.size() + json_text.size() / 8 + 8);
  append_escaped_for_js_single_quoted(out, json_text);
  return out;
}

std::string to_base64(const void* data, std::size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), size,
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

bool from_base64(std::string_view text, std::string& out) {
  // libsodium's decoder reads its input as signed chars, and takes some bytes beyond ASCII for
  // symbols: only the alphabet and padding may reach it.
  for (const char c : text) {
    const bool symbol = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (!symbol) return false;
  }
  out.assign(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return false;
  }
  out.resize(length);
  return true;
}

}  // namespace vh::host
