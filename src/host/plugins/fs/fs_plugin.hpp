#pragma once

#include <memory>

#include "host/plugin.hpp"

namespace vh::host {

// "fs": the read commands and mkdir, each limited to the paths of the call's scope.
std::unique_ptr<Plugin> make_fs_plugin();

}  // namespace vh::host
