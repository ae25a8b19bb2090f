#pragma once

#include <memory>
#include <vector>

#include "host/plugin.hpp"

namespace vh {

// Every plug-in the program has, in the order they are initialised: event, resources, app, path,
// window, webview, stand-ins for menu, tray and image, then dialog, file system, opener, HTTP,
// process, updater.
std::vector<std::unique_ptr<host::Plugin>> make_plugins();

}  // namespace vh
