#include "app/start_up.hpp"
#include "gtk/gtk_desktop.hpp"

// The one place that picks the desktop: GTK and WebKitGTK.
int main() {
  return vh::main_entry(vh::host::gtk::desktop());
}
