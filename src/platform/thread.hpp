#pragma once

#include <cstddef>
#include <functional>

#include "base/result.hpp"

namespace vh::platform {

// Runs `body` on a new thread with a stack of `stack_size` bytes, named `name` (Linux keeps its
// first 15 characters), and waits for it to end. `body` handles its own exceptions. Fails with the
// system's text when the thread cannot be started.
Status run_on_new_thread(const char* name, std::size_t stack_size,
                         const std::function<void()>& body);

}  // namespace vh::platform
