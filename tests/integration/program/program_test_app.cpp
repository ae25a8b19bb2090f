// The program as it starts, with its page swapped for a scenario page: the same set-up hook,
// managed AppState, plug-ins, command handler and compiled-in context (permission set included)
// as run(), plus one test-only command, "report", that prints a line for the driver.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "../support/folder_assets.hpp"
#include "../support/scenario_watchdog.hpp"
#include "host/builder.hpp"
#include "lib/app_context.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "lib/plugins.hpp"
#include "lib/start_up.hpp"

namespace {

bool handle_command(vh::host::Invoke& invoke) {
  if (invoke.command == "report") {
    const auto* args = std::get_if<vh::host::Json>(&invoke.body);
    if (args == nullptr || !args->contains("line") || !(*args)["line"].is_string()) {
      invoke.responder.reject("report needs {line: string}");
      return true;
    }
    const std::string line = (*args)["line"].get<std::string>() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    invoke.responder.resolve(nullptr);
    return true;
  }
  return vh::invoke_handler(invoke);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PAGE_FOLDER\n", argv[0]);
    return 2;
  }

  vh::test::end_scenario_after(std::chrono::seconds(60));

  // The order of run().
  vh::host::Builder builder;
  builder.setup(vh::setup_main_window);
  builder.manage(std::make_shared<vh::AppState>());
  for (auto& plugin : vh::make_plugins()) builder.plugin(std::move(plugin));
  builder.invoke_handler(handle_command);

  vh::host::Context context;
  vh::app_context_shim(context);
  context.assets = std::make_shared<vh::test::FolderAssets>(argv[1]);
  builder.run(std::move(context));
}
