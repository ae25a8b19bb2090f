/*
 * Finds a top-level GTK window by matching the label against window roles, skipping popups and
 * dialogs.
 */
#include "gtk/toplevel_lookup.hpp"

namespace vh::host::gtk {

GtkWindow* find_toplevel(const std::string& label) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* by_role = nullptr;
  GtkWindow* fallback = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || GTK_IS_DIALOG(window))
      continue;
    const char* role = gtk_window_get_role(window);
    // A role match ends the search at once; the visible fallback is kept only for an empty label.
    if (role != nullptr && label == role) {
      by_role = window;
      break;
    }
    if (label.empty() && fallback == nullptr && gtk_widget_get_visible(GTK_WIDGET(window))) {
      fallback = window;
    }
  }
  // Frees only the list, not the windows.
  g_list_free(windows);
  return by_role != nullptr ? by_role : fallback;
}

}  // namespace vh::host::gtk
