#pragma once

namespace vh::host::gtk {

// Whether the caller runs on the thread that started the program: every GTK, WebKit,
// JavaScriptCore and GLib object the host holds is made, used and released there.
bool on_program_main_thread();

// A test build stops with "<kind> <what> off the main thread" when called from any other thread;
// other builds do nothing.
void require_main_thread(const char* kind, const char* what);

}  // namespace vh::host::gtk
