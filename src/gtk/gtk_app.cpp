/*
 * Runs the GTK application. install_plugins builds the router and initialises the plug-ins, then
 * start_web_context makes the web context that serves the page files. Windows are kept by label in
 * an ordered map. Work from any thread reaches the main loop through a mutex-guarded queue that
 * one idle callback drains in batches. Closing the window labelled main, or the last window, posts
 * an exit that stops gtk_main with the stored code.
 */
#include "gtk/gtk_app.hpp"

#include <cstdio>
#include <exception>

#include "gtk/asset_scheme.hpp"
#include "gtk/automation.hpp"
#include "gtk/gtk_webview.hpp"
#include "host/fatal.hpp"

namespace vh::host::gtk {

GtkApp::GtkApp(Context context) : context_(std::move(context)) {}

Status GtkApp::install_plugins(std::vector<std::unique_ptr<Plugin>> plugins,
                               CommandTable commands) {
  router_ = std::make_unique<IpcRouter>(*this, std::move(plugins), std::move(commands));
  try {
    router_->initialize_plugins();
  } catch (const std::exception& e) {
    // A plug-in's exception becomes a failed Status, so the caller sees a single error path.
    return fail(std::string("a plug-in failed to initialise: ") + e.what());
  }
  return {};
}

Status GtkApp::start_web_context(bool automation) {
  web_context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new());
  if (!web_context_) return fail("the web context could not be created");
  Status served = register_asset_scheme(web_context_.get(), context_.assets);
  if (!served) return served;
  automation_ = automation;
  if (automation_) enable_automation(*this);
  return {};
}

void GtkApp::post_to_main(std::function<void()> work) {
  bool was_empty;
  {
    std::lock_guard lock(posted_mutex_);
    // Work pushed while a batch runs finds the queue emptied by the swap, so it schedules a fresh
    // callback.
    was_empty = posted_.empty();
    posted_.push_back(std::move(work));
  }
  // One main-loop callback drains everything posted until it runs.
  if (was_empty) g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, this, nullptr);
}

gboolean GtkApp::run_posted(gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->posted_mutex_);
    // The lock is held only for the swap, so posted work may post more without deadlock; that new
    // work runs in the next callback.
    batch.swap(self->posted_);
  }
  // An exception from one item is logged, and the rest of the batch still runs.
  for (auto& work : batch) {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "work posted to the main loop failed: %s\n", e.what());
    } catch (...) {
      std::fputs("work posted to the main loop failed\n", stderr);
    }
  }
  return G_SOURCE_REMOVE;
}

void GtkApp::exit(int code) {
  // Posted rather than quitting at once, so exit may be called from any thread and the code is
  // stored before the loop stops.
  post_to_main([this, code] {
    exit_code_ = code;
    gtk_main_quit();
  });
}

std::shared_ptr<Window> GtkApp::window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<Window>> GtkApp::open_window(const WindowOptions& options) {
  const std::string& label = options.label;
  if (has_window(label)) return fail("a window labelled `" + label + "` already exists");
  // The check is written as a negated positive test so that NaN sizes fail too.
  if (!(options.size.width > 0.0 && options.size.height > 0.0)) {
    return fail("the window size must be positive");
  }
  if (options.min_size && !(options.min_size->width > 0.0 && options.min_size->height > 0.0)) {
    return fail("the window's minimum size must be positive");
  }
  auto window = std::make_shared<GtkHostWindow>(*this, label);
  Status made = window->create(options.title, options.size, options.min_size, options.page);
  if (!made) return made.failure();
  // The window is registered only after create succeeds; a failed window is dropped with its
  // shared pointer.
  add_window(window);
  return std::shared_ptr<Window>(window);
}

void GtkApp::add_window(std::shared_ptr<GtkHostWindow> window) {
  windows_[window->label()] = std::move(window);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a copy, the window that owns it goes here
void GtkApp::window_closed(std::string label) {
  windows_.erase(label);
  // The program lives as long as its main window.
  if (label == "main" || windows_.empty()) exit(0);
}

std::shared_ptr<GtkHostWindow> GtkApp::main_window() const {
  auto it = windows_.find("main");
  if (it != windows_.end()) return it->second;
  // Without a main window, the lowest label in byte order stands in, since the map is ordered:
  // labels "b" and "a" give "a".
  return windows_.empty() ? nullptr : windows_.begin()->second;
}

}  // namespace vh::host::gtk
