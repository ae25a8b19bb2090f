#pragma once

#include <gtk/gtk.h>

#include <string>

namespace vh::host::gtk {

// The GTK window of the application window `label`: the top-level whose role is the label, else
// the first ordinary visible top-level (the program has one window). Null when there is none.
// Main thread.
GtkWindow* find_toplevel(const std::string& label);

}  // namespace vh::host::gtk
