#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "host/app.hpp"
#include "host/context.hpp"
#include "host/fatal.hpp"
#include "host/invoke.hpp"
#include "host/plugin.hpp"

namespace vh::host {

// The application's own command handler: takes a call that names no plug-in and returns whether
// it knew the command. When it returns false it has left the call unanswered, and the host
// answers "Command <name> not found".
using CommandHandler = std::function<bool(Invoke& invoke)>;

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

  Builder& invoke_handler(CommandHandler handler);

  // Builds the application, runs the main loop on the calling thread and ends the process with
  // the exit code the application asks for. A failure to build is a fatal stop.
  [[noreturn]] void run(Context context);

 private:
  SetupHook setup_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
};

}  // namespace vh::host
