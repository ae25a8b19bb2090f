#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "gtk/gobject_ref.hpp"
#include "gtk/gtk_dialogs.hpp"
#include "gtk/gtk_windows.hpp"
#include "host/app.hpp"
#include "host/command_table.hpp"
#include "host/ipc_router.hpp"
#include "host/worker_pool.hpp"

namespace vh::host::gtk {

class GtkHostWindow;

// The application over GTK: the main loop's work queue, the windows by label, the web context
// that serves the page files, and the router of the page's calls.
class GtkApp final : public App {
 public:
  explicit GtkApp(Context context);

  // Registers every plug-in's commands beside the program's own `commands` and initialises the
  // plug-ins, in order.
  Status install_plugins(std::vector<std::unique_ptr<Plugin>> plugins, CommandTable commands);
  // After gtk_init: the web context with the page-file scheme. Main thread.
  Status start_web_context(bool automation);

  const Context& context() const override { return context_; }
  EventBus& events() override { return events_; }
  TaskRuntime& runtime() override { return runtime_; }
  void post_to_main(std::function<void()> work) override;
  void exit(int code) override;
  std::shared_ptr<Window> window(const std::string& label) override;
  Result<std::shared_ptr<Window>> open_window(const WindowOptions& options) override;
  NativeDialogs& dialogs() override { return dialogs_; }
  NativeWindows& native_windows() override { return native_windows_; }

  int exit_code() const { return exit_code_; }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  IpcRouter& router() { return *router_; }
  bool automation() const { return automation_; }

  // Main thread.
  bool has_window(const std::string& label) const { return windows_.count(label) != 0; }
  void add_window(std::shared_ptr<GtkHostWindow> window);
  void window_closed(std::string label);  // by value: the window goes meanwhile
  std::shared_ptr<GtkHostWindow> main_window() const;

 protected:
 private:
  static gboolean run_posted(gpointer self);

  Context context_;
  EventBus events_;
  WorkerPool runtime_;
  std::unique_ptr<IpcRouter> router_;
  GRef<WebKitWebContext> web_context_;
  bool automation_ = false;
  std::map<std::string, std::shared_ptr<GtkHostWindow>> windows_;
  int exit_code_ = 0;
  GtkDialogs dialogs_;
  GtkNativeWindows native_windows_;

  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace vh::host::gtk
