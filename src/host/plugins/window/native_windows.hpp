#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vh::host {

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

// What the window getters read from the native window system. Sizes and positions are physical
// pixels. The desktop implements it (App::native_windows). Main thread.
class NativeWindows {
 public:
  virtual ~NativeWindows() = default;

  virtual std::optional<WindowSnapshot> snapshot_window(const std::string& label) = 0;
  virtual std::vector<MonitorSnapshot> all_monitors() = 0;
  virtual std::optional<MonitorSnapshot> monitor_of_window(const std::string& label) = 0;
  virtual std::optional<MonitorSnapshot> primary_monitor() = 0;
  virtual std::optional<MonitorSnapshot> monitor_at(int x, int y) = 0;
  // Physical pixels on the screen; nothing when there is no pointer.
  virtual std::optional<std::pair<int, int>> cursor_position() = 0;

  virtual bool toggle_maximize(const std::string& label) = 0;

  // The webview widget's place inside its window.
  virtual std::optional<Rect> webview_bounds(const std::string& window_label) = 0;
  // Opens or closes the web inspector when the webview allows developer tools; false otherwise.
  virtual bool toggle_devtools(const std::string& window_label) = 0;
};

}  // namespace vh::host
