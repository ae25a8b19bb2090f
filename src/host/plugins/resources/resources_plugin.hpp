#pragma once

#include <memory>

#include "host/plugin.hpp"

namespace vh::host {

// `resources`, built into every application: close {rid} drops the calling webview's resource.
std::unique_ptr<Plugin> make_resources_plugin();

}  // namespace vh::host
