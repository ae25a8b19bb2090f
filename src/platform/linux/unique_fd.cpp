/*
 * Closes a descriptor with close, for UniqueFd here.
 */
#include "platform/unique_fd.hpp"

#include <unistd.h>

namespace vh::platform {

int close_descriptor(NativeFile fd) {
  return ::close(fd);
}

}  // namespace vh::platform
