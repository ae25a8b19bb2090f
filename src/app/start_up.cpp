#include "app/start_up.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "app/app_state.hpp"
#include "app/commands/program_commands.hpp"
#include "app/embedded/app_context.hpp"
#include "app/plugins.hpp"
#include "host/builder.hpp"
#include "host/fatal.hpp"
#include "host/window.hpp"
#include "platform/thread.hpp"

namespace vh {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
// Linux keeps at most 15 characters of a thread's name.
constexpr char kContextThreadName[] = "gen-app-context";

struct ContextJob {
  const std::function<void(host::Context&)>* build;
  std::optional<host::Context> context;
  bool failed = false;
};

void context_thread_body(ContextJob* job) {
  try {
    host::Context place;
    (*job->build)(place);
    job->context.emplace(std::move(place));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", kContextThreadName, e.what());
    job->failed = true;
  } catch (...) {
    std::fprintf(stderr, "thread '%s' failed\n", kContextThreadName);
    job->failed = true;
  }
}

// Builds the context on a thread with a large stack and waits for it; nothing else runs meanwhile.
host::Context build_context_on_thread(const std::function<void(host::Context&)>& build) {
  ContextJob job{&build, std::nullopt};
  const Status ran = platform::run_on_new_thread(kContextThreadName, kContextThreadStack,
                                                 [&job] { context_thread_body(&job); });
  if (!ran) host::fatal_stop("unable to create thread with 8MiB stack", ran.error());
  if (job.failed || !job.context) {
    std::fputs("the generated application context failed during its creation\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.context);
}

}  // namespace

int main_entry(host::Desktop& desktop) {
  run(desktop);
  return 0;
}

void run(host::Desktop& desktop) {
  run_with(desktop, build_app_context);
}

void run_with(host::Desktop& desktop, const std::function<void(host::Context&)>& build_context) {
  // The registry of running work: the commands hold it by reference, and it lives as long as
  // the process, since builder.run() does not return.
  AppState state;
  host::Builder builder;
  builder.setup(setup_main_window);
  for (auto& plugin : make_plugins()) builder.plugin(std::move(plugin));
  add_program_commands(builder.commands(), state);
  host::Context context = build_context_on_thread(build_context);
  builder.run(std::move(context), desktop);
}

Status setup_main_window(host::App& app) {
  auto window = host::WindowBuilder(app, "main", "index.html")
                    .title("Varnholt Installer")
                    .inner_size(1400.0, 850.0)
                    // The header keeps its settings button and the dialogs fit whole from here.
                    .min_inner_size(560.0, 520.0)
                    .build();
  if (!window) host::fatal_stop("failed to create main window", window.error());
  // The application keeps the window; the handle goes at once.
  return {};
}

}  // namespace vh
