#pragma once

#include "host/invoke.hpp"

namespace vh {

// The application's command handler: answers the program's own eight commands and returns false,
// leaving the call unanswered, for any other name.
bool invoke_handler(host::Invoke& invoke);

}  // namespace vh
