/*
 * Forwards to build_app_context and returns the same context it filled.
 */
#include "lib/app_context.hpp"

namespace vh {

host::Context& app_context_shim(host::Context& place) {
  build_app_context(place);
  return place;
}

}  // namespace vh
