#pragma once

namespace vh::host::gtk {

class GtkApp;

// Whether this run was started to be driven by WebKitWebDriver. Always false outside test
// builds, so that no shipped program can be remote-controlled.
bool automation_requested();

// Lets WebKitWebDriver drive the main webview. Does nothing outside test builds.
void enable_automation(GtkApp& app);

}  // namespace vh::host::gtk
