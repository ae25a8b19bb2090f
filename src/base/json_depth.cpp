/*
 * Scans raw text for bracket nesting before it is parsed, tracking only whether it is inside a
 * string, so over-deep input fails without building anything.
 */
#include "base/json_depth.hpp"

#include <string>

namespace vh {

Status check_json_depth(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote among them, never ends the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxJsonDepth) {
          return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        }
        break;
      case ']':
      case '}':
        // Stray closers are ignored rather than driving depth below zero; malformed text is left
        // for the parser.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return {};
}

}  // namespace vh
