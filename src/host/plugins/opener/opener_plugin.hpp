#pragma once

#include <memory>

#include "host/plugin.hpp"

namespace vh::host {

// "opener": open_url, open_path and reveal_item_in_dir through the desktop's opener.
std::unique_ptr<Plugin> make_opener_plugin();

}  // namespace vh::host
