#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vh {

// A glob pattern over labels: "*" matches any run of characters, "?" one character, "[abc]",
// "[a-z]" and "[!a-z]" (or "[^a-z]") one character of (or outside) a class, "\x" the character x.
// Matching works on bytes; a label has no path separators, so "*" crosses everything.
class GlobPattern {
 public:
  // Fails on a class without its closing "]" or a trailing lone "\".
  static Result<GlobPattern> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& text() const { return pattern_; }

 private:
  explicit GlobPattern(std::string pattern) : pattern_(std::move(pattern)) {}
  std::string pattern_;
};

// Glob match where "**" matches any text and "*" any text without `separator`; "?" matches one
// character other than the separator. With separator '\0' both stars match anything.
bool glob_match(std::string_view pattern, std::string_view text, char separator);

}  // namespace vh
