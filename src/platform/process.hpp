#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace vh::platform {

// Starts `program` (looked up on PATH when it has no slash) with `args` as separate arguments,
// inheriting the standard streams, without waiting for it. The child is reaped so that it never
// lingers as a zombie. Fails with the start error's display text.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace vh::platform
