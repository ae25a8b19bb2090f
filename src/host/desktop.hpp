#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "host/command_table.hpp"
#include "host/context.hpp"
#include "host/plugin.hpp"

namespace vh::host {

class App;

// Called once on the main thread when the main loop is ready.
using SetupHook = std::function<Status(App& app)>;

// Everything a builder gathered for one application.
struct AppParts {
  Context context;
  SetupHook setup;
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandTable commands;
};

// The native desktop an application runs on: its main loop, windows and dialogs. The portable
// host and the program see only this; main() picks the one implementation.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Builds the application, runs the main loop on the calling thread and ends the process with
  // the exit code the application asks for. A failure to build is a fatal stop.
  [[noreturn]] virtual void run(AppParts parts) = 0;
};

}  // namespace vh::host
