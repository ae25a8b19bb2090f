#include "host/plugins/app/app_plugin.hpp"

#include "host/app.hpp"
#include "host/plugins/app/bundle_type.hpp"

namespace vh::host {
namespace {

class AppPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }

  bool handle(std::string_view command, Invoke& invoke) override {
    const CompiledConfig& config = invoke.app->context().config;
    if (command == "version") {
      invoke.responder.resolve(config.version);
    } else if (command == "name") {
      invoke.responder.resolve(config.product_name);
    } else if (command == "identifier") {
      invoke.responder.resolve(config.identifier);
    } else if (command == "framework_version") {
      invoke.responder.resolve(kHostVersion);
    } else if (command == "bundle_type") {
      const auto kind = executable_bundle_type();
      invoke.responder.resolve(kind ? Json(*kind) : Json(nullptr));
    } else if (command == "register_listener" || command == "remove_listener") {
      // The application-level events these subscribe to (reopen, activation) never occur on
      // this platform, so there is nothing to record.
      invoke.responder.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin() {
  return std::make_unique<AppPlugin>();
}

}  // namespace vh::host
