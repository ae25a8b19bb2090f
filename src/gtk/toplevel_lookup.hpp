#pragma once

#include <gtk/gtk.h>

#include <string>

namespace vh::host::gtk {

// The GTK window of the application window `label`: the top-level whose role is the label; for
// an empty label, the first ordinary visible top-level. Null when there is none, so a label that
// names no window is never answered with another window. Main thread.
GtkWindow* find_toplevel(const std::string& label);

}  // namespace vh::host::gtk
