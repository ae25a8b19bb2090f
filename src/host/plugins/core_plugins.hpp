#pragma once

#include <memory>
#include <vector>

#include "host/plugin.hpp"

namespace vh::host {

// The core plug-ins every application gets ahead of its own, in this order: event, resources,
// app, path, window, webview, and stand-ins for menu, tray and image.
std::vector<std::unique_ptr<Plugin>> make_core_plugins();

}  // namespace vh::host
