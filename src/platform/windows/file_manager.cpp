#include "platform/file_manager.hpp"

#include <algorithm>

#include "platform/process.hpp"

namespace vh::platform {

Status open_in_file_manager(const std::string& path) {
  // Explorer reads only backslashes as separators; the path is one argument, quoted as needed.
  std::string folder = path;
  std::replace(folder.begin(), folder.end(), '/', '\\');
  return spawn_detached("explorer", {folder});
}

}  // namespace vh::platform
