#pragma once

#include <string>

#include "base/result.hpp"

namespace vh::platform {

// Removes the folder `path` with everything in it, depth first. Symbolic links are removed as
// links and never entered; read-only entries are removed too. A path naming something other
// than a folder fails with the not-a-directory error and is left in place.
Status remove_directory_tree(const std::string& path);

}  // namespace vh::platform
