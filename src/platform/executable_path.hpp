#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace vh::platform {

// Full path of the running executable.
Result<std::filesystem::path> executable_path();

}  // namespace vh::platform
