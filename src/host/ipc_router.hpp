#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/command_table.hpp"
#include "host/plugin.hpp"
#include "host/responder.hpp"
#include "host/webview.hpp"

namespace vh::host {

class App;

// Takes one message of the page (the wire text of ipc_protocol.hpp) to the command that answers
// it. Plug-in calls pass the permission check before any plug-in code runs.
class IpcRouter {
 public:
  // `commands` holds the program's own commands; each plug-in adds its own to it here.
  IpcRouter(App& app, std::vector<std::unique_ptr<Plugin>> plugins, CommandTable commands);

  // Initialises every plug-in, in order.
  void initialize_plugins();

  // The page scripts of the plug-ins, in order, empty ones left out.
  std::vector<std::string> page_scripts() const;

  // Answers the call through `responder` now or later; never throws. Main thread.
  void route(std::string_view message, std::shared_ptr<Webview> webview, Responder responder);

  const CommandTable& commands() const { return commands_; }

 private:
  void route_plugin(Invoke& invoke);

  App& app_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandTable commands_;  // after the plug-ins, so it goes before them
};

}  // namespace vh::host
