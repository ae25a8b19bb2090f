#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/builder.hpp"
#include "host/plugin.hpp"
#include "host/responder.hpp"
#include "host/webview.hpp"

namespace vh::host {

class App;

// Takes one message of the page (the wire text of ipc_protocol.hpp) to the plug-in or command
// that answers it. Plug-in calls pass the permission check before any plug-in code runs.
class IpcRouter {
 public:
  IpcRouter(App& app, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler);

  // Initialises every plug-in, in order.
  void initialize_plugins();

  // The page scripts of the plug-ins, in order, empty ones left out.
  std::vector<std::string> page_scripts() const;

  // Answers the call through `responder` now or later; never throws. Main thread.
  void route(std::string_view message, std::shared_ptr<Webview> webview, Responder responder);

 private:
  void route_plugin(Invoke& invoke);
  Plugin* find_plugin(std::string_view name);

  App& app_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
};

}  // namespace vh::host
