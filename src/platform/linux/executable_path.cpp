/*
 * Reads the running program's path from the /proc/self/exe link.
 */
#include "platform/executable_path.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/system_error.hpp"

namespace vh::platform {

Result<std::filesystem::path> executable_path() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return fail(last_system_error_text());
    // readlink cuts a long name without saying so, so a result that fills the buffer may be cut:
    // the buffer doubles (256, 512, …) until the name fits with room to spare.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vh::platform
