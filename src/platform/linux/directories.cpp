/*
 * Creates folders with the POSIX mkdir call. create_directory makes one level; make_directories
 * tries each prefix of the path in turn, then checks that the full path ended as a folder.
 */
#include "platform/directories.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/system_error.hpp"

namespace vh::platform {

Status make_directories(const std::string& path, unsigned creation_mask) {
  std::string prefix;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    prefix = path.substr(0, end);
    start = end + 1;
    // Empty prefixes and prefixes ending in '/' are skipped, so "/a//b" tries "/a" and then
    // "/a//b".
    if (prefix.empty() || prefix.back() == '/') continue;
    // The system takes the creation mask away; a mask that takes owner bits is undone here.
    if (::mkdir(prefix.c_str(), 0777) != 0) {
      if (errno != EEXIST) return fail(last_system_error_text());
    } else if ((creation_mask & 0700) != 0 &&
               ::chmod(prefix.c_str(), (0777 & ~creation_mask) | 0700) != 0) {
      return fail(last_system_error_text());
    }
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(last_system_error_text());
  // mkdir's EEXIST says nothing of what stands there, so a file at the name fails here.
  if (!S_ISDIR(info.st_mode)) return fail(system_error_text(EEXIST));
  return {};
}

Result<bool> create_directory(const std::filesystem::path& path, unsigned permissions) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(permissions)) == 0) return true;
  if (errno == EEXIST) return false;
  return fail(last_system_error_text());
}

}  // namespace vh::platform
