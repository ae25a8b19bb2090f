/*
 * Fills the product name, version and identifier into the context's configuration.
 */
#include "lib/app_context.hpp"

namespace vh {

void build_app_context(host::Context& place) {
  place.config.product_name = "Varnholt Installer";
  place.config.version = "1.1.3";
  place.config.identifier = "com.kestrune.varnholt-installer";
}

}  // namespace vh
