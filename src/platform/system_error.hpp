#pragma once

#include <string>

namespace vh::platform {

// "<the system's message> (os error N)", the display form of an operating-system error.
std::string system_error_text(int code);

// The same for the calling thread's last error (errno here).
std::string last_system_error_text();

// The texts of the no-such-file and the already-exists errors, for when a call tells either
// apart from other failures and the caller still has to report it.
std::string missing_file_error_text();
std::string already_exists_error_text();

}  // namespace vh::platform
