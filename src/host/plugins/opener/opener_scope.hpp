#pragma once

#include <string_view>

#include "host/invoke.hpp"

namespace vh::host::plugins {

// Whether the scope's {"url": pattern} values admit the address (and no deny value matches).
// Only strictly parsed addresses pass; "file:" addresses never do, whatever the patterns say,
// since they would open local programs and files through the URL door.
bool opener_url_allowed(const CommandScope& scope, std::string_view url);

// Whether the scope's {"path": pattern} values admit the path; the program grants none.
bool opener_path_allowed(const CommandScope& scope, std::string_view path);

}  // namespace vh::host::plugins
