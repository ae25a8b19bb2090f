#pragma once

#include "host/invoke.hpp"

namespace vh {

// Hand the whole call to the task runtime; the task reads the arguments, does the work and
// answers. Both return at once.
void spawn_download_file(host::Invoke& invoke);
void spawn_extract_file(host::Invoke& invoke);

}  // namespace vh
