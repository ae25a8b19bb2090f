/*
 * Registers the "window" and "webview" command plug-ins, whose commands all run on the main thread
 * and read the native window system through the app's NativeWindows. Window getters share one
 * handler per name in kGetters: it picks the target label (the "label" argument or the caller's
 * window), takes a fresh snapshot, and selects the field with window_getter. Monitor commands turn
 * MonitorSnapshot values into JSON objects, with null standing for no monitor. A window or webview
 * that cannot be found fails the call with a message naming its label.
 */
#include "host/plugins/window/window_plugins.hpp"

#include "host/app.hpp"
#include "host/plugins/window/native_windows.hpp"
#include "host/plugins/window/screen_coordinate.hpp"
#include "host/webview.hpp"

namespace vh::host {
namespace {

// Gives width and height only; position_json below gives x and y, so one Rect can answer either
// question.
Json size_json(const Rect& r) {
  return Json{{"width", r.width}, {"height", r.height}};
}
Json position_json(const Rect& r) {
  return Json{{"x", r.x}, {"y", r.y}};
}

// A missing monitor becomes JSON null rather than an error, so an absent lookup passes straight
// through; the work area nests its own position and size objects.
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

// The getters, answered from a snapshot of the window.
Json window_getter(std::string_view command, const WindowSnapshot& w) {
  // Each name in kGetters needs a branch here or an entry in the flag table; any other name falls
  // through to null.
  if (command == "scale_factor") return w.scale_factor;
  if (command == "inner_size") return size_json(w.inner);
  if (command == "outer_size") return size_json(w.outer);
  if (command == "inner_position") return position_json(w.inner);
  if (command == "outer_position") return position_json(w.outer);
  if (command == "title") return w.title;
  if (command == "theme") return w.dark_theme ? "dark" : "light";
  // is_maximizable repeats the resizable flag, while is_minimizable and is_closable answer true
  // whatever the window is.
  const std::pair<std::string_view, bool> flags[] = {
      {"is_fullscreen", w.fullscreen}, {"is_minimized", w.minimized},
      {"is_maximized", w.maximized},   {"is_focused", w.focused},
      {"is_decorated", w.decorated},   {"is_resizable", w.resizable},
      {"is_maximizable", w.resizable}, {"is_minimizable", true},
      {"is_closable", true},           {"is_visible", w.visible},
      {"is_enabled", w.enabled},       {"is_always_on_top", w.always_on_top}};
  for (const auto& [name, value] : flags) {
    if (command == name) return value;
  }
  return nullptr;
}

// One command is registered per entry, all sharing the snapshot handler; a name listed here but
// not handled in window_getter would answer null.
constexpr const char* kGetters[] = {
    "scale_factor", "inner_size",   "outer_size",    "inner_position",  "outer_position",
    "title",        "theme",        "is_fullscreen", "is_minimized",    "is_maximized",
    "is_focused",   "is_decorated", "is_resizable",  "is_maximizable",  "is_minimizable",
    "is_closable",  "is_visible",   "is_enabled",    "is_always_on_top"};

std::string no_window(const std::string& label) {
  return "window not found: " + label;
}

// The window a call names with "label", else the caller's own.
struct WindowArgs {
  std::optional<std::string> label;
  static auto fields() { return std::tuple{field("label", &WindowArgs::label)}; }

  // An explicit label wins, even when it names a window other than the caller's.
  std::string window(const Invoke& call) const {
    return label ? *label : call.webview->window_label();
  }
};

// The initializers give 0.0 to any coordinate the fields leave unset, so such a call asks about
// that axis at 0.
struct PointArgs {
  double x = 0.0;
  double y = 0.0;
  static auto fields() {
    return std::tuple{optional_field("x", &PointArgs::x), optional_field("y", &PointArgs::y)};
  }
};

class WindowPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "window"; }

  void register_commands(CommandSet& commands) override {
    // Answers a one-element list holding the caller's own window label.
    commands.add<NoArgs>("get_all_windows", RunOn::kMainThread, [](Invoke& call, NoArgs&) {
      return Answer(Json::array({call.webview->window_label()}));
    });
    commands.add<NoArgs>("available_monitors", RunOn::kMainThread, [](Invoke& call, NoArgs&) {
      Json list = Json::array();
      for (const auto& monitor : call.app->native_windows().all_monitors()) {
        list.push_back(monitor_json(monitor));
      }
      return Answer(std::move(list));
    });
    commands.add<WindowArgs>(
        "current_monitor", RunOn::kMainThread, [](Invoke& call, WindowArgs& args) {
          return Answer(
              monitor_json(call.app->native_windows().monitor_of_window(args.window(call))));
        });
    commands.add<NoArgs>("primary_monitor", RunOn::kMainThread, [](Invoke& call, NoArgs&) {
      return Answer(monitor_json(call.app->native_windows().primary_monitor()));
    });
    commands.add<PointArgs>(
        "monitor_from_point", RunOn::kMainThread, [](Invoke& call, PointArgs& args) {
          // A coordinate beyond int range, such as 1e12, gives no value, and the call answers null
          // without asking the window system.
          const auto x = plugins::screen_coordinate(args.x);
          const auto y = plugins::screen_coordinate(args.y);
          return Answer(
              monitor_json(x && y ? call.app->native_windows().monitor_at(*x, *y) : std::nullopt));
        });
    commands.add<NoArgs>("cursor_position", RunOn::kMainThread,
                         [](Invoke& call, NoArgs&) -> Answer {
                           const auto cursor = call.app->native_windows().cursor_position();
                           if (!cursor) return fail("no pointer device");
                           return Json{{"x", cursor->first}, {"y", cursor->second}};
                         });
    commands.add<WindowArgs>("internal_toggle_maximize", RunOn::kMainThread,
                             [](Invoke& call, WindowArgs& args) -> Answer {
                               const std::string label = args.window(call);
                               // A false return is reported as the label naming no window.
                               if (!call.app->native_windows().toggle_maximize(label))
                                 return fail(no_window(label));
                               return Json(nullptr);
                             });
    // getter is captured by value; it points at a string literal in kGetters, so it stays valid
    // for as long as the lambda does.
    for (const char* getter : kGetters) {
      commands.add<WindowArgs>(
          getter, RunOn::kMainThread, [getter](Invoke& call, WindowArgs& args) -> Answer {
            const std::string label = args.window(call);
            // A new snapshot is taken on each call, so the answer reflects the window at that
            // moment.
            const auto snapshot = call.app->native_windows().snapshot_window(label);
            if (!snapshot) return fail(no_window(label));
            return window_getter(getter, *snapshot);
          });
    }
  }
};

class WebviewPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "webview"; }

  void register_commands(CommandSet& commands) override {
    commands.add<NoArgs>("get_all_webviews", RunOn::kMainThread, [](Invoke& call, NoArgs&) {
      return Answer(Json::array(
          {Json{{"windowLabel", call.webview->window_label()}, {"label", call.webview->label()}}}));
    });
    // Both commands share one handler; the captured flag chooses between the size and the position
    // of the same bounds.
    for (const char* name : {"webview_position", "webview_size"}) {
      const bool size = name == std::string_view("webview_size");
      commands.add<NoArgs>(name, RunOn::kMainThread, [size](Invoke& call, NoArgs&) -> Answer {
        // The lookup uses the caller's window label, while the failure message names the webview
        // label.
        const auto bounds = call.app->native_windows().webview_bounds(call.webview->window_label());
        if (!bounds) return fail("webview not found: " + call.webview->label());
        return size ? size_json(*bounds) : position_json(*bounds);
      });
    }
    commands.add<NoArgs>("internal_toggle_devtools", RunOn::kMainThread, [](Invoke& call, NoArgs&) {
      // Its boolean result is dropped, so the call answers null whether or not the inspector
      // toggled.
      call.app->native_windows().toggle_devtools(call.webview->window_label());
      return Answer(Json(nullptr));
    });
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
