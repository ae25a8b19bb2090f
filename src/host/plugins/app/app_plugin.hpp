#pragma once

#include <memory>

#include "host/plugin.hpp"

namespace vh::host {

// The host's own version, reported by app|framework_version.
inline constexpr char kHostVersion[] = "1.0.0";

// "app": the program's name, version, identifier and bundle kind, and the host's version.
std::unique_ptr<Plugin> make_app_plugin();

}  // namespace vh::host
