#pragma once

#include <string_view>

namespace vh::host::plugins {

// Glob match where "**" matches any text and "*" any text without `separator`; "?" matches one
// character other than the separator. With separator '\0' both stars match anything.
bool glob_match(std::string_view pattern, std::string_view text, char separator);

}  // namespace vh::host::plugins
