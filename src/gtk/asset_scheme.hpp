#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "base/result.hpp"
#include "host/assets.hpp"

namespace vh::host::gtk {

// Serves the page files under the program's own origin on `context`.
Status register_asset_scheme(WebKitWebContext* context,
                             std::shared_ptr<const AssetProvider> assets);

}  // namespace vh::host::gtk
