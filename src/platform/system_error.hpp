#pragma once

#include <string>

namespace vh::platform {

// "<the system's message> (os error N)", the display form of an operating-system error.
std::string system_error_text(int code);

// The same for the calling thread's last error (errno here).
std::string last_system_error_text();

}  // namespace vh::platform
