#pragma once

#include <memory>
#include <vector>

#include "host/plugin.hpp"

namespace vh {

// The plug-ins start-up adds, in this order: dialog, file system, opener, HTTP, process, updater.
std::vector<std::unique_ptr<host::Plugin>> make_plugins();

}  // namespace vh
