/*
 * Picks the temporary folder from TMPDIR, falling back to /tmp, and makes a new, uniquely named
 * folder inside it with mkdtemp.
 */
#include "platform/temp_dir.hpp"

#include <stdlib.h>

#include <cstdlib>

#include "platform/system_error.hpp"

namespace vh::platform {

std::filesystem::path temp_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty or relative TMPDIR is ignored.
  if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

Result<std::filesystem::path> make_temp_directory(const std::string& prefix) {
  std::string pattern = (temp_directory() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(last_system_error_text());
  return std::filesystem::path(pattern);
}

}  // namespace vh::platform
