#pragma once

#include <memory>

#include "host/plugin.hpp"

namespace vh::host {

// "path": base folders and path text operations.
std::unique_ptr<Plugin> make_path_plugin();

}  // namespace vh::host
