#pragma once

#include "host/context.hpp"

namespace vh {

// Builds the context compiled into the program into `place`. A failure inside is abnormal (an
// exception) and ends start-up.
void build_app_context(host::Context& place);

}  // namespace vh
