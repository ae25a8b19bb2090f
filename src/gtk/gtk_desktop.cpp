/*
 * Runs the GTK desktop. It builds a GtkApp that is never freed, installs the plug-ins, opens the
 * display and starts the web context. It then queues the program's setup hook to run on the first
 * idle turn of gtk_main. Any failure before or during setup stops the process through fatal_stop.
 */
#include "gtk/gtk_desktop.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gtk/automation.hpp"
#include "gtk/gtk_app.hpp"
#include "host/fatal.hpp"

namespace vh::host::gtk {
namespace {

constexpr char kRunFailed[] = "error while running the application";

struct SetupCall {
  GtkApp* app;
  SetupHook hook;
};

gboolean run_setup(gpointer data) {
  std::unique_ptr<SetupCall> call(static_cast<SetupCall*>(data));
  if (call->hook) {
    Status done = call->hook(*call->app);
    if (!done) fatal_stop(kRunFailed, done.error());
  }
  return G_SOURCE_REMOVE;
}

class GtkDesktop final : public Desktop {
 public:
  [[noreturn]] void run(AppParts parts) override;
};

void GtkDesktop::run(AppParts parts) {
  // The application lives until the process ends, which ends without unwinding it.
  auto owned = std::make_unique<GtkApp>(std::move(parts.context));
  GtkApp* app = owned.get();
  Status built = app->install_plugins(std::move(parts.plugins), std::move(parts.commands));
  if (!built) fatal_stop(kRunFailed, built.error());

  if (!gtk_init_check(nullptr, nullptr)) fatal_stop(kRunFailed, "cannot open the display");
  Status started = app->start_web_context(automation_requested());
  if (!started) fatal_stop(kRunFailed, started.error());

  auto call = std::make_unique<SetupCall>(SetupCall{app, std::move(parts.setup)});
  // run_setup takes ownership back and frees the SetupCall after running the hook.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_setup, call.release(), nullptr);
  gtk_main();

  // The streams are flushed by hand because _Exit skips the flushing that a normal exit does; the
  // code is 0 unless GtkApp::exit stored another.
  std::fflush(stdout);
  std::fflush(stderr);
  // Workers may still be running: leave without running static destructors under them.
  std::_Exit(app->exit_code());
}

}  // namespace

Desktop& desktop() {
  static GtkDesktop the_desktop;
  return the_desktop;
}

}  // namespace vh::host::gtk
