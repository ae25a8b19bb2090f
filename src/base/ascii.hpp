#pragma once

// Text helpers for protocol and configuration words, which are ASCII by definition. They never
// consult the locale: a byte past 0x7F is left as it is, whatever the user's language.

#include <cstddef>
#include <string>
#include <string_view>

namespace vh {

// The white space that framing formats (HTTP fields, configuration files) trim.
inline constexpr std::string_view kAsciiWhitespace = " \t\r\n";

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// `text` without the white space (of `whitespace`) at either end.
constexpr std::string_view trim(std::string_view text,
                                std::string_view whitespace = kAsciiWhitespace) {
  const std::size_t first = text.find_first_not_of(whitespace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(whitespace);
  return text.substr(first, last - first + 1);
}

}  // namespace vh
