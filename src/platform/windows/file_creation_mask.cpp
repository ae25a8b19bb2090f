#include "platform/file_creation_mask.hpp"

namespace vh::platform {

// Windows has no creation mask: what a new file may be is its folder's inherited access list.
unsigned file_creation_mask() {
  return 0;
}

}  // namespace vh::platform
