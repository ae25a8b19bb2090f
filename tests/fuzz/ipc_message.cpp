// A message of the page, as the bridge hands it to the host: the depth check, the envelope, the
// bytes payload, the command look-up, the compiled permission set and the argument binders of the
// program's real commands and plug-ins. Commands whose body reaches outside the process (files,
// folders, programs, the network) are left out, so that a message bound well does no harm: the
// program's download_file, extract_file, open_directory and delete_directory, and the file system,
// opener, HTTP, process and updater plug-ins.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "app/commands/program_commands.hpp"
#include "app/embedded/app_context.hpp"
#include "app/plugins.hpp"
#include "host/command_table.hpp"
#include "host/ipc_router.hpp"
#include "host/plugin.hpp"
#include "host/responder.hpp"
#include "host_doubles.hpp"

namespace {

using namespace vh;

constexpr std::string_view kOwnCommands[] = {"get_config", "save_config", "cancel_action",
                                             "get_active_downloads"};
constexpr std::string_view kLeftOutPlugins[] = {"fs", "opener", "http", "process", "updater"};

// Tasks run at once, so that a command sent to a worker binds its arguments too.
class InlineRuntime : public host::TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { task(); }
};

class FuzzApp : public test::StubApp<InlineRuntime> {};

const host::Context& compiled_context() {
  static const host::Context context = [] {
    host::Context built;
    build_app_context(built);
    return built;
  }();
  return context;
}

host::CommandTable own_commands() {
  // The registry of running work the commands hold, for the whole run.
  static AppState state;
  host::CommandSet all;
  add_program_commands(all, state);
  host::CommandTable table;
  for (const std::string_view name : kOwnCommands) {
    const host::Command* command = all.find(name);
    if (command == nullptr) __builtin_trap();
    table.own().add(std::string(name), *command);
  }
  return table;
}

std::vector<std::unique_ptr<host::Plugin>> harmless_plugins() {
  std::vector<std::unique_ptr<host::Plugin>> kept;
  for (auto& plugin : make_plugins()) {
    bool left_out = false;
    for (const std::string_view name : kLeftOutPlugins) left_out |= plugin->name() == name;
    if (!left_out) kept.push_back(std::move(plugin));
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // get_config and save_config bind their arguments, then find no configuration folder they could
  // read or write: nothing on the machine changes.
  setenv("XDG_CONFIG_HOME", "/proc/vh-fuzz-no-config", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto sink = std::make_shared<test::RecordingSink>();
  {
    // A fresh application each time: no listener or resource of one message outlives it.
    FuzzApp app;
    app.context_ = compiled_context();
    host::IpcRouter router(app, harmless_plugins(), own_commands());
    router.initialize_plugins();
    router.route(std::string_view(reinterpret_cast<const char*>(data), size),
                 std::make_shared<test::RecordingWebview>("main"), host::Responder(sink));
  }
  // Every message is answered, exactly once.
  if (sink->envelopes().size() != 1) __builtin_trap();
  return 0;
}
