#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace vh::platform {

// The system's temporary folder.
std::filesystem::path temp_directory();

// Creates a new folder in the temporary folder named `prefix` followed by six random characters.
Result<std::filesystem::path> make_temp_directory(const std::string& prefix);

}  // namespace vh::platform
