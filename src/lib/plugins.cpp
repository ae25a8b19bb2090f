#include "lib/plugins.hpp"

namespace vh {

std::vector<std::unique_ptr<host::Plugin>> make_plugins() {
  return {};
}

}  // namespace vh
