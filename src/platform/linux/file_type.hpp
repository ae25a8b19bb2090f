#pragma once

#include <sys/stat.h>

#include "platform/file_status.hpp"

namespace vh::platform {

// The kind of file that the type bits of a stat mode describe.
inline FileType file_type_of(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

}  // namespace vh::platform
