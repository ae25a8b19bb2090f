#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/invoke.hpp"

namespace vh::host::plugins {

// The absolute path with "." and ".." resolved by text, so that no "a/../b" slips past a
// pattern; nothing for a relative or empty path.
std::optional<std::string> normalize_absolute_path(std::string_view path);

// Whether the scope admits the path: an allow value (a pattern text, or {"path": pattern})
// matches its normal form and no deny value does. "*" stops at "/", "**" does not.
bool path_in_scope(const CommandScope& scope, std::string_view path);

}  // namespace vh::host::plugins
