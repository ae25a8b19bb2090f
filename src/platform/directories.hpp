#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace vh::platform {

// Creates the folder `path` and every missing parent; an existing folder is no error, anything
// else at `path` fails with the already-exists error. New folders get full permissions less
// `creation_mask`, and always the owner's full access.
Status make_directories(const std::string& path, unsigned creation_mask);

// Creates the folder `path` with `permissions` (less the creation mask): true when it was made,
// false when something of any kind already stands at the name.
Result<bool> create_directory(const std::filesystem::path& path, unsigned permissions);

}  // namespace vh::platform
