#pragma once

#include <string_view>

namespace vh::host {

// Start-up cannot go on: writes "<message>: <error>" and a newline to standard error and ends
// the process at once with exit code 101.
[[noreturn]] void fatal_stop(std::string_view message, std::string_view error);

}  // namespace vh::host
