#include "lib/dispatcher.hpp"

namespace vh {

bool invoke_handler(host::Invoke& /*invoke*/) {
  return false;
}

}  // namespace vh
