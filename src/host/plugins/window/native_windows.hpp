#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vh::host {

// What the window getters read from the native window system. Sizes and positions are physical
// pixels. Implemented over GTK in gtk/native_windows.cpp. Main thread.

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct WindowSnapshot {
  std::string title;
  double scale_factor = 1.0;
  Rect inner;  // the content area
  Rect outer;  // with the frame
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool visible = false;
  bool enabled = true;
  bool always_on_top = false;
  bool dark_theme = false;
};

struct MonitorSnapshot {
  std::optional<std::string> name;
  Rect bounds;
  Rect work_area;
  double scale_factor = 1.0;
};

std::optional<WindowSnapshot> snapshot_window(const std::string& label);
std::vector<MonitorSnapshot> all_monitors();
std::optional<MonitorSnapshot> monitor_of_window(const std::string& label);
std::optional<MonitorSnapshot> primary_monitor();
std::optional<MonitorSnapshot> monitor_at(int x, int y);
// Physical pixels on the screen; nothing when there is no pointer.
std::optional<std::pair<int, int>> cursor_position();

bool toggle_maximize(const std::string& label);

// The webview widget's place inside its window.
std::optional<Rect> webview_bounds(const std::string& window_label);
// Opens or closes the web inspector when the webview allows developer tools; false otherwise.
bool toggle_devtools(const std::string& window_label);

}  // namespace vh::host
