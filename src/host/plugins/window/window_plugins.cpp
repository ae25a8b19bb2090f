#include "host/plugins/window/window_plugins.hpp"

#include "host/plugins/plugin_args.hpp"
#include "host/plugins/window/native_windows.hpp"
#include "host/webview.hpp"

namespace vh::host {
namespace {

Json size_json(const Rect& r) {
  return Json{{"width", r.width}, {"height", r.height}};
}
Json position_json(const Rect& r) {
  return Json{{"x", r.x}, {"y", r.y}};
}

Json monitor_json(const std::optional<MonitorSnapshot>& monitor) {
  if (!monitor) return nullptr;
  return Json{
      {"name", monitor->name ? Json(*monitor->name) : Json(nullptr)},
      {"size", size_json(monitor->bounds)},
      {"position", position_json(monitor->bounds)},
      {"workArea",
       {{"position", position_json(monitor->work_area)}, {"size", size_json(monitor->work_area)}}},
      {"scaleFactor", monitor->scale_factor}};
}

// The window a call names with "label", else the caller's own.
std::string target_label(const Invoke& invoke) {
  const auto label = plugins::optional_arg(invoke.body, "label");
  return label && label->is_string() ? label->get<std::string>() : invoke.webview->window_label();
}

Result<Json> window_getter(std::string_view command, const WindowSnapshot& w) {
  if (command == "scale_factor") return Json(w.scale_factor);
  if (command == "inner_size") return size_json(w.inner);
  if (command == "outer_size") return size_json(w.outer);
  if (command == "inner_position") return position_json(w.inner);
  if (command == "outer_position") return position_json(w.outer);
  if (command == "title") return Json(w.title);
  if (command == "theme") return Json(w.dark_theme ? "dark" : "light");
  const std::pair<std::string_view, bool> flags[] = {
      {"is_fullscreen", w.fullscreen}, {"is_minimized", w.minimized},
      {"is_maximized", w.maximized},   {"is_focused", w.focused},
      {"is_decorated", w.decorated},   {"is_resizable", w.resizable},
      {"is_maximizable", w.resizable}, {"is_minimizable", true},
      {"is_closable", true},           {"is_visible", w.visible},
      {"is_enabled", w.enabled},       {"is_always_on_top", w.always_on_top}};
  for (const auto& [name, value] : flags) {
    if (command == name) return Json(value);
  }
  return fail("");
}

std::string no_window(const std::string& label) {
  return "window not found: " + label;
}

class WindowPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "window"; }

  bool handle(std::string_view command, Invoke& invoke) override {
    const std::string label = target_label(invoke);
    if (command == "get_all_windows") {
      plugins::answer(invoke, Json::array({invoke.webview->window_label()}));
    } else if (command == "available_monitors") {
      Json list = Json::array();
      for (const auto& monitor : all_monitors()) list.push_back(monitor_json(monitor));
      plugins::answer(invoke, list);
    } else if (command == "current_monitor") {
      plugins::answer(invoke, monitor_json(monitor_of_window(label)));
    } else if (command == "primary_monitor") {
      plugins::answer(invoke, monitor_json(primary_monitor()));
    } else if (command == "monitor_from_point") {
      const Json& args = plugins::args_object(invoke.body);
      const double x = args.value("x", 0.0);
      const double y = args.value("y", 0.0);
      const auto px = plugins::screen_coordinate(x);
      const auto py = plugins::screen_coordinate(y);
      plugins::answer(invoke, monitor_json(px && py ? monitor_at(*px, *py) : std::nullopt));
    } else if (command == "cursor_position") {
      const auto cursor = cursor_position();
      if (!cursor) return invoke.responder.reject("no pointer device"), true;
      plugins::answer(invoke, Json{{"x", cursor->first}, {"y", cursor->second}});
    } else if (command == "internal_toggle_maximize") {
      if (!toggle_maximize(label)) return invoke.responder.reject(no_window(label)), true;
      invoke.responder.resolve(nullptr);
    } else {
      if (!window_getter(command, WindowSnapshot{})) return false;  // not a getter of ours
      const auto snapshot = snapshot_window(label);
      if (!snapshot) return invoke.responder.reject(no_window(label)), true;
      plugins::answer(invoke, window_getter(command, *snapshot));
    }
    return true;
  }
};

class WebviewPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "webview"; }

  bool handle(std::string_view command, Invoke& invoke) override {
    const std::string& window = invoke.webview->window_label();
    if (command == "get_all_webviews") {
      plugins::answer(
          invoke, Json::array({Json{{"windowLabel", window}, {"label", invoke.webview->label()}}}));
    } else if (command == "webview_position" || command == "webview_size") {
      const auto bounds = webview_bounds(window);
      if (!bounds)
        return invoke.responder.reject("webview not found: " + invoke.webview->label()), true;
      plugins::answer(invoke,
                      command == "webview_size" ? size_json(*bounds) : position_json(*bounds));
    } else if (command == "internal_toggle_devtools") {
      toggle_devtools(window);
      invoke.responder.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin() {
  return std::make_unique<WindowPlugin>();
}
std::unique_ptr<Plugin> make_webview_plugin() {
  return std::make_unique<WebviewPlugin>();
}

}  // namespace vh::host
