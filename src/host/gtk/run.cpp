/*
 * Builds the GTK application from the gathered parts, installs its plug-ins and commands, opens
 * the display and starts the web context, each failure being a fatal stop. It then queues the
 * setup hook to run once on the main loop and runs gtk_main. When the loop returns, it flushes the
 * standard streams and leaves with the application's exit code.
 */
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/builder.hpp"
#include "host/fatal.hpp"
#include "host/gtk/automation.hpp"
#include "host/gtk/gtk_app.hpp"

namespace vh::host {
namespace {

constexpr char kRunFailed[] = "error while running the application";

struct SetupCall {
  gtk::GtkApp* app;
  SetupHook hook;
};

gboolean run_setup(gpointer data) {
  // Takes ownership back from the idle source, so the call is freed after this single run.
  std::unique_ptr<SetupCall> call(static_cast<SetupCall*>(data));
  if (call->hook) {
    Status done = call->hook(*call->app);
    if (!done) fatal_stop(kRunFailed, done.error());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void Builder::run(Context context) {
  // The application lives until the process ends, which ends without unwinding it.
  auto owned = std::make_unique<gtk::GtkApp>(std::move(context), std::move(state_));
  gtk::GtkApp* app = owned.get();
  Status built = app->install_plugins(std::move(plugins_), std::move(commands_));
  if (!built) fatal_stop(kRunFailed, built.error());

  // The web context starts only after the display has opened.
  if (!gtk_init_check(nullptr, nullptr)) fatal_stop(kRunFailed, "cannot open the display");
  Status started = app->start_web_context(gtk::automation_requested());
  if (!started) fatal_stop(kRunFailed, started.error());

  // The setup hook runs from the main loop once gtk_main is running, not before it.
  auto call = std::make_unique<SetupCall>(SetupCall{app, std::move(setup_)});
  g_idle_add_full(G_PRIORITY_DEFAULT, run_setup, call.release(), nullptr);
  gtk_main();

  // _Exit does not flush stdio buffers, so pending output is written here.
  std::fflush(stdout);
  std::fflush(stderr);
  // Workers may still be running: leave without running static destructors under them.
  std::_Exit(app->exit_code());
}

}  // namespace vh::host
