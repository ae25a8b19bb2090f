#pragma once

#include "host/context.hpp"

namespace vh {

// Builds the context compiled into the program into `place`. A failure inside is abnormal (an
// exception) and ends start-up.
void build_app_context(host::Context& place);

// The one entry through which start-up reaches build_app_context; adds nothing.
host::Context& app_context_shim(host::Context& place);

}  // namespace vh
