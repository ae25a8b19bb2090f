#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "host/app.hpp"
#include "host/command_table.hpp"
#include "host/context.hpp"
#include "host/desktop.hpp"
#include "host/fatal.hpp"
#include "host/invoke.hpp"
#include "host/plugin.hpp"

namespace vh::host {

class Builder {
 public:
  Builder& setup(SetupHook hook);

  // Plug-ins stay in the order added and are initialised when the application is built.
  Builder& plugin(std::unique_ptr<Plugin> plugin);

  // The application's own commands, called by their bare names. A name found in none is
  // answered "Command <name> not found".
  CommandSet& commands() { return commands_.own(); }

  // Hands the application to `desktop`, which runs it and ends the process (see Desktop::run).
  [[noreturn]] void run(Context context, Desktop& desktop);

 private:
  SetupHook setup_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandTable commands_;
};

}  // namespace vh::host
