/*
 * Registers the "app" commands. Each one runs on the main thread, takes no arguments and answers
 * at once from the compiled config, the host's version constant or the executable's bundle marker.
 */
#include "host/plugins/app/app_plugin.hpp"

#include "host/app.hpp"
#include "host/plugins/app/bundle_type.hpp"

namespace vh::host {
namespace {

class AppPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }

  void register_commands(CommandSet& commands) override {
    // Each config command reads the application context through this helper when it is called, so
    // an answer reflects the config of the calling app.
    const auto config = [](Invoke& call) -> const CompiledConfig& {
      return call.app->context().config;
    };
    commands.add<NoArgs>("version", RunOn::kMainThread,
                         [config](Invoke& call, NoArgs&) { return Answer(config(call).version); });
    commands.add<NoArgs>("name", RunOn::kMainThread, [config](Invoke& call, NoArgs&) {
      return Answer(config(call).product_name);
    });
    commands.add<NoArgs>("identifier", RunOn::kMainThread, [config](Invoke& call, NoArgs&) {
      return Answer(config(call).identifier);
    });
    commands.add<NoArgs>("framework_version", RunOn::kMainThread,
                         [](Invoke&, NoArgs&) { return Answer(kHostVersion); });
    commands.add<NoArgs>("bundle_type", RunOn::kMainThread, [](Invoke&, NoArgs&) {
      // Gives null when the executable has no vh_bundle marker or when its code is not one the
      // host knows.
      const auto kind = executable_bundle_type();
      return Answer(kind ? Json(*kind) : Json(nullptr));
    });
    // The application-level events these subscribe to (reopen, activation) never occur on this
    // platform, so there is nothing to record.
    for (const char* name : {"register_listener", "remove_listener"}) {
      // Both commands do nothing and answer null.
      commands.add<NoArgs>(name, RunOn::kMainThread,
                           [](Invoke&, NoArgs&) { return Answer(Json(nullptr)); });
    }
  }
};

}  // namespace

// Each call makes a new plug-in, which holds no state of its own.
std::unique_ptr<Plugin> make_app_plugin() {
  return std::make_unique<AppPlugin>();
}

}  // namespace vh::host
