#pragma once

#include <memory>

#include "host/plugin.hpp"

namespace vh::host {

// "window": the getters of the calling (or named) window and the maximise toggle.
std::unique_ptr<Plugin> make_window_plugin();

// "webview": the webview list, its place and size, and the developer-tools toggle.
std::unique_ptr<Plugin> make_webview_plugin();

}  // namespace vh::host
