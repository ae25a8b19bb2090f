#pragma once

#include <string>

#include "base/result.hpp"

namespace vh::platform {

// Shows a folder in the desktop's file manager; succeeds once the opener has started.
Status open_in_file_manager(const std::string& path);

}  // namespace vh::platform
