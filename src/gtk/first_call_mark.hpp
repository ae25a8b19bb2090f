#pragma once

namespace vh::host::gtk {

// Test builds only: when VH_FIRST_CALL_FILE names a file, the moment the first call of a page
// arrives (CLOCK_MONOTONIC, in nanoseconds) is written there once, so that a benchmark can time
// start-up from outside with no driver attached. Does nothing outside test builds. Main thread.
void mark_page_call();

}  // namespace vh::host::gtk
