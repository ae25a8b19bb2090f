/*
 * Closes a handle; CloseHandle's success maps to 0 and its failure to -1.
 */
#include "platform/unique_fd.hpp"

#include <windows.h>

namespace vh::platform {

int close_descriptor(NativeFile file) {
  return ::CloseHandle(file) ? 0 : -1;
}

}  // namespace vh::platform
