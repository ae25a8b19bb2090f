#pragma once

#include <memory>
#include <vector>

#include "host/plugin.hpp"

namespace vh::host {

// menu, tray and image: their commands are granted to the page but mean nothing here, so each
// is answered "<plugin>.<command> is not supported on this platform".
std::vector<std::unique_ptr<Plugin>> make_unsupported_plugins();

}  // namespace vh::host
