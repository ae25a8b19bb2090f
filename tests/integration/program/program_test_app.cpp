// The program as it starts, with its page swapped for a scenario page: the same set-up hook,
// managed AppState, plug-ins, command handler and compiled-in context (permission set included)
// as run(), plus one test-only command, "report", that prints a line for the driver.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "../support/folder_assets.hpp"
#include "../support/scenario_watchdog.hpp"
#include "app/app_state.hpp"
#include "app/commands/program_commands.hpp"
#include "app/embedded/app_context.hpp"
#include "app/plugins.hpp"
#include "app/start_up.hpp"
#include "gtk/gtk_desktop.hpp"
#include "host/builder.hpp"

namespace {

// "report" {line}: one line for the driver.
struct ReportArgs {
  std::string line;
  static auto fields() { return std::tuple{vh::host::field("line", &ReportArgs::line)}; }
};

vh::host::Answer report(vh::host::Invoke&, ReportArgs& args) {
  const std::string line = args.line + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return vh::Json(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PAGE_FOLDER\n", argv[0]);
    return 2;
  }

  vh::test::end_scenario_after(std::chrono::seconds(60));

  // The order of run().
  vh::AppState state;
  vh::host::Builder builder;
  builder.setup(vh::setup_main_window);
  for (auto& plugin : vh::make_plugins()) builder.plugin(std::move(plugin));
  vh::add_program_commands(builder.commands(), state);
  builder.commands().add<ReportArgs>("report", vh::host::RunOn::kMainThread, report);

  vh::host::Context context;
  vh::build_app_context(context);
  context.assets = std::make_shared<vh::test::FolderAssets>(argv[1]);
  builder.run(std::move(context), vh::host::gtk::desktop());
}
