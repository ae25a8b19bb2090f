#pragma once

#include <functional>

#include "base/result.hpp"
#include "host/app.hpp"
#include "host/context.hpp"
#include "host/desktop.hpp"

namespace vh {

// The program's main function: calls run on `desktop`.
int main_entry(host::Desktop& desktop);

// Configures the host in its fixed order, builds the application context on a thread of its own
// and runs the main loop on `desktop` until the program exits. Never returns.
[[noreturn]] void run(host::Desktop& desktop);

// run with another way of building the context (tests use one that fails).
[[noreturn]] void run_with(host::Desktop& desktop,
                           const std::function<void(host::Context&)>& build_context);

// The set-up hook: opens the one window, "main", on the embedded page.
Status setup_main_window(host::App& app);

}  // namespace vh
