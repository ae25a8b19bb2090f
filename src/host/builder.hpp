#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "host/app.hpp"
#include "host/command_table.hpp"
#include "host/context.hpp"
#include "host/fatal.hpp"
#include "host/invoke.hpp"
#include "host/plugin.hpp"

namespace vh::host {

// Called once on the main thread when the main loop is ready.
using SetupHook = std::function<Status(App& app)>;

class Builder {
 public:
  Builder& setup(SetupHook hook);

  // One value per type for the application's lifetime; a second value of a type is a fatal stop.
  template <typename T>
  Builder& manage(std::shared_ptr<T> value) {
    auto [it, inserted] = state_.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) fatal_stop("state for this type is already being managed", typeid(T).name());
    return *this;
  }

  // Plug-ins stay in the order added and are initialised when the application is built.
  Builder& plugin(std::unique_ptr<Plugin> plugin);

  // The application's own commands, called by their bare names. A name found in none is
  // answered "Command <name> not found".
  CommandSet& commands() { return commands_.own(); }

  // Builds the application, runs the main loop on the calling thread and ends the process with
  // the exit code the application asks for. A failure to build is a fatal stop.
  [[noreturn]] void run(Context context);

 private:
  SetupHook setup_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandTable commands_;
};

}  // namespace vh::host
