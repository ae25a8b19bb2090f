/*
 * Registers "close", which removes a resource by id from the calling webview's resource table.
 */
#include "host/plugins/resources/resources_plugin.hpp"

#include <string>

#include "host/webview.hpp"

namespace vh::host {
namespace {

class ResourcesPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "resources"; }

  void register_commands(CommandSet& commands) override {
    commands.add<RidArgs>("close", RunOn::kMainThread, [](Invoke& call, RidArgs& args) -> Answer {
      // Fails when the call has no webview or the table doesn't hold the id, for example one
      // already closed; success answers null.
      if (call.webview && call.webview->resources().close(args.rid)) return Json(nullptr);
      return fail("resource id " + std::to_string(args.rid) + " is invalid");
    });
  }
};

}  // namespace

std::unique_ptr<Plugin> make_resources_plugin() {
  return std::make_unique<ResourcesPlugin>();
}

}  // namespace vh::host
