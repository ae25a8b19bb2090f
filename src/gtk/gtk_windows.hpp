/*
 * Declares the GTK and GDK side of NativeWindows: each method queries the window system afresh,
 * labels are matched against window roles, and sizes come back in device pixels.
 */
#pragma once

#include "host/plugins/window/native_windows.hpp"

namespace vh::host::gtk {

// The window system as GTK and GDK see it.
class GtkNativeWindows final : public NativeWindows {
 public:
  std::optional<WindowSnapshot> snapshot_window(const std::string& label) override;
  std::vector<MonitorSnapshot> all_monitors() override;
  std::optional<MonitorSnapshot> monitor_of_window(const std::string& label) override;
  std::optional<MonitorSnapshot> primary_monitor() override;
  std::optional<MonitorSnapshot> monitor_at(int x, int y) override;
  std::optional<std::pair<int, int>> cursor_position() override;
  // True whenever the window exists, whether or not its state changed.
  bool toggle_maximize(const std::string& label) override;
  std::optional<Rect> webview_bounds(const std::string& window_label) override;
  bool toggle_devtools(const std::string& window_label) override;
};

}  // namespace vh::host::gtk
