#pragma once

#include <string>

#include "base/result.hpp"

namespace vh::platform {

// Removes the folder `path` with everything in it, depth first. Symbolic links are removed as
// links and never entered, `path` itself included when it is a link to a folder (or to nothing);
// read-only entries are removed too. A path naming something other than a folder (a file, a link
// to a file) fails with the not-a-directory error and is left in place.
Status remove_directory_tree(const std::string& path);

}  // namespace vh::platform
