#include "platform/system_error.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace vh::platform {

std::string system_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may not live in the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string last_system_error_text() {
  return system_error_text(errno);
}

std::string missing_file_error_text() {
  return system_error_text(ENOENT);
}

std::string already_exists_error_text() {
  return system_error_text(EEXIST);
}

}  // namespace vh::platform
