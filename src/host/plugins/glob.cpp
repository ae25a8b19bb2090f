/*
 * Matches a pattern against text recursively, one character at a time; a star tries every length
 * of text, shortest first, and a single star stops before crossing a separator.
 */
#include "host/plugins/glob.hpp"

namespace vh::host::plugins {

bool glob_match(std::string_view pattern, std::string_view text, char separator) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    const bool any = pattern.size() > 1 && pattern[1] == '*';
    const std::string_view rest = pattern.substr(any ? 2 : 1);
    // Try every split; patterns are short, so the backtracking stays cheap.
    for (std::size_t taken = 0; taken <= text.size(); ++taken) {
      if (glob_match(rest, text.substr(taken), separator)) return true;
      // E.g. "*.txt" against "a/b.txt" with '/' tries taking "" and "a", then stops before "/".
      if (taken < text.size() && !any && separator != '\0' && text[taken] == separator) break;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern[0] == '?') {
    if (separator != '\0' && text[0] == separator) return false;
  } else if (pattern[0] != text[0]) {
    return false;
  }
  return glob_match(pattern.substr(1), text.substr(1), separator);
}

}  // namespace vh::host::plugins
