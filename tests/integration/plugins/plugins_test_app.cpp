// A program on the host carrying the program's plug-ins, for the bridge-level plug-in test: it
// serves the page files of a folder, grants every plug-in command to the local page in the window
// "main" with the HTTP scope of the loopback fixture, and prints what the page reports.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../support/folder_assets.hpp"
#include "../support/scenario_watchdog.hpp"
#include "app/plugins.hpp"
#include "gtk/gtk_desktop.hpp"
#include "host/builder.hpp"
#include "host/json_text.hpp"
#include "host/window.hpp"

namespace {

using namespace vh;
using namespace vh::host;

// Like the program's own set: local page, window "main"; HTTP limited to the loopback host.
class TestPermissions : public PermissionCheck {
 public:
  Result<CommandScope> check(std::string_view plugin, std::string_view command,
                             const CallOrigin& origin) const override {
    if (!origin.local || origin.window_label != "main") {
      return fail(std::string(plugin) + "." + std::string(command) + " not allowed");
    }
    CommandScope scope;
    if (plugin == "http") scope.allow.push_back(Json{{"url", "http://localhost:**"}});
    if (plugin == "fs") scope.allow.push_back(Json("**"));
    if (plugin == "opener") {
      for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        scope.allow.push_back(Json{{"url", url}});
      }
    }
    return scope;
  }
};

// A bundle-kind marker as an installer build leaves it: address and length of the code text.
struct BundleMarker {
  const char* code;
  std::uint64_t length;
};
__attribute__((section("vh_bundle"), used)) BundleMarker g_bundle_marker = {"DEB", 3};

bool handle_command(Invoke& invoke) {
  const Json* args = std::get_if<Json>(&invoke.body);
  if (invoke.command == "fixture_port") {
    const char* port = std::getenv("VH_FIXTURE_HTTP_PORT");
    invoke.responder.resolve(port ? std::atoi(port) : 0);
    return true;
  }
  if (invoke.command == "home") {
    const char* home = std::getenv("HOME");
    invoke.responder.resolve(home ? home : "");
    return true;
  }
  // One line for the driver, which acts on some of them (closing a dialog).
  if (invoke.command == "note") {
    const std::string line = args->at("line").get<std::string>() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    invoke.responder.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PAGE_FOLDER\n", argv[0]);
    return 2;
  }
  Context context;
  context.config.product_name = "Plugin Test";
  context.config.version = "1.1.3";
  context.config.identifier = "com.kestrune.plugin-test";
  context.permissions = std::make_shared<TestPermissions>();
  context.assets = std::make_shared<vh::test::FolderAssets>(argv[1]);

  vh::test::end_scenario_after(std::chrono::seconds(90));

  Builder builder;
  builder.setup([](App& app) -> Status {
    auto window = WindowBuilder(app, "main", "index.html").title("Plugin Test Window").build();
    if (!window) return window.failure();
    return {};
  });
  for (auto& plugin : make_plugins()) builder.plugin(std::move(plugin));
  for (const char* name : {"fixture_port", "home", "note"}) {
    builder.commands().add(name, Command{RunOn::kMainThread, [](Invoke& invoke) {
                                           if (!handle_command(invoke)) {
                                             invoke.responder.reject("unhandled test command");
                                           }
                                         }});
  }
  builder.run(std::move(context), gtk::desktop());
}
