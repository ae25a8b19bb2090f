#pragma once

#include <memory>
#include <string>

#include "host/plugin.hpp"

namespace vh::host {

// A plug-in whose every command is answered "<plugin>.<command> is not supported on this
// platform": menu, tray and image are granted to the page but mean nothing here.
std::unique_ptr<Plugin> make_unsupported_plugin(std::string name);

}  // namespace vh::host
