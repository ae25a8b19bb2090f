/*
 * Answers questions about windows, monitors and the pointer by asking GTK and GDK directly on each
 * call, and toggles maximising and developer tools. Windows are found by label through
 * find_toplevel, and the webview inside one by a depth-first search of its widgets. Every
 * rectangle and point GDK gives in logical units is multiplied by the relevant scale factor, so
 * results are in device pixels. Nothing is cached between calls, and a label that names no window
 * yields nullopt or false.
 */
#include "gtk/gtk_windows.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk/toplevel_lookup.hpp"

namespace vh::host::gtk {
namespace {

// Converts GDK's logical units to device pixels: {10, 20, 800, 600} at scale 2 becomes {20, 40,
// 1600, 1200}.
Rect scaled(const GdkRectangle& area, int scale) {
  return Rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

// The name stays empty when GDK reports no model; bounds and work area are both scaled by the
// monitor's own factor.
MonitorSnapshot describe(GdkMonitor* monitor) {
  MonitorSnapshot snapshot;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  if (const char* model = gdk_monitor_get_model(monitor)) snapshot.name = model;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  snapshot.bounds = scaled(area, scale);
  gdk_monitor_get_workarea(monitor, &area);
  snapshot.work_area = scaled(area, scale);
  snapshot.scale_factor = scale;
  return snapshot;
}

// Dark when the application asks for the dark variant or the theme's name ends in "-dark", as
// "Adwaita-dark" does; the theme string is a copy from g_object_get and is freed here.
bool prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme,
               nullptr);
  const bool named_dark = theme != nullptr && g_str_has_suffix(theme, "-dark");
  g_free(theme);
  return dark || named_dark;
}

// Searches depth-first in child order and stops the loop at the first hit, so the first webview
// found wins; a widget that is neither a webview nor a container ends its branch.
WebKitWebView* find_webview(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
    found = find_webview(GTK_WIDGET(item->data));
  }
  g_list_free(children);
  return found;
}

}  // namespace

std::optional<WindowSnapshot> GtkNativeWindows::snapshot_window(const std::string& label) {
  GtkWindow* window = gtk::find_toplevel(label);
  if (window == nullptr) return std::nullopt;
  GtkWidget* widget = GTK_WIDGET(window);
  const int scale = gtk_widget_get_scale_factor(widget);
  WindowSnapshot snapshot;
  if (const char* title = gtk_window_get_title(window)) snapshot.title = title;
  snapshot.scale_factor = scale;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  snapshot.inner = Rect{x * scale, y * scale, width * scale, height * scale};
  // Outer starts equal to inner so that a window with no GdkWindow yet still reports a frame; its
  // state flags then keep their defaults.
  snapshot.outer = snapshot.inner;
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native != nullptr) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    snapshot.outer = scaled(frame, scale);
    const GdkWindowState state = gdk_window_get_state(native);
    snapshot.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    snapshot.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    snapshot.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  }
  snapshot.maximized = gtk_window_is_maximized(window);
  snapshot.focused = gtk_window_is_active(window);
  snapshot.decorated = gtk_window_get_decorated(window);
  snapshot.resizable = gtk_window_get_resizable(window);
  snapshot.visible = gtk_widget_get_visible(widget);
  snapshot.enabled = gtk_widget_get_sensitive(widget);
  snapshot.dark_theme = prefers_dark();
  return snapshot;
}

std::vector<MonitorSnapshot> GtkNativeWindows::all_monitors() {
  std::vector<MonitorSnapshot> monitors;
  GdkDisplay* display = gdk_display_get_default();
  // With no display the list is empty, so monitor_at then finds nothing.
  if (display == nullptr) return monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    monitors.push_back(describe(gdk_display_get_monitor(display, i)));
  }
  return monitors;
}

std::optional<MonitorSnapshot> GtkNativeWindows::monitor_of_window(const std::string& label) {
  GtkWindow* window = gtk::find_toplevel(label);
  GdkDisplay* display = gdk_display_get_default();
  if (window == nullptr || display == nullptr) return std::nullopt;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, native);
  return monitor != nullptr ? std::optional(describe(monitor)) : std::nullopt;
}

std::optional<MonitorSnapshot> GtkNativeWindows::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  // A display that marks no monitor as primary falls back to its first one.
  if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor != nullptr ? std::optional(describe(monitor)) : std::nullopt;
}

std::optional<MonitorSnapshot> GtkNativeWindows::monitor_at(int x, int y) {
  for (const MonitorSnapshot& monitor : all_monitors()) {
    const Rect& r = monitor.bounds;
    // Bounds are half-open and in device pixels: a monitor at x 0 with width 1920 covers 0 to
    // 1919, so x 1920 belongs to the monitor to its right.
    if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return monitor;
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> GtkNativeWindows::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  int x = 0, y = 0;
  GdkScreen* screen = nullptr;
  gdk_device_get_position(pointer, &screen, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // The pointer position is scaled by the monitor under it, or by 1 when GDK finds no monitor
  // there.
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return std::pair{x * scale, y * scale};
}

bool GtkNativeWindows::toggle_maximize(const std::string& label) {
  GtkWindow* window = gtk::find_toplevel(label);
  if (window == nullptr) return false;
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else if (gtk_window_get_resizable(window)) {
    gtk_window_maximize(window);
  }
  return true;
}

std::optional<Rect> GtkNativeWindows::webview_bounds(const std::string& window_label) {
  GtkWindow* window = gtk::find_toplevel(window_label);
  WebKitWebView* view = window != nullptr ? find_webview(GTK_WIDGET(window)) : nullptr;
  if (view == nullptr) return std::nullopt;
  GtkAllocation area;
  // The allocation is GTK's layout area for the view in logical units, scaled by the view's own
  // factor.
  gtk_widget_get_allocation(GTK_WIDGET(view), &area);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view));
  return scaled(area, scale);
}

bool GtkNativeWindows::toggle_devtools(const std::string& window_label) {
  GtkWindow* window = gtk::find_toplevel(window_label);
  WebKitWebView* view = window != nullptr ? find_webview(GTK_WIDGET(window)) : nullptr;
  if (view == nullptr) return false;
  // Only a webview built with developer tools on may show them: shipped programs are not
  // opened up from the page.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!webkit_settings_get_enable_developer_extras(settings)) return false;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  // The inspector holds a web view while it is open, so a non-null one means this call closes it.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return true;
}

}  // namespace vh::host::gtk
