#pragma once

#include <string>
#include <string_view>

#include "host/command_table.hpp"

namespace vh::host {

class App;

// A named set of page commands, reached as "plugin:<name>|<command>" once the permission check
// has let the call pass.
class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string_view name() const = 0;

  // Adds the plug-in's commands, under their bare names, to its set in the command table. Called
  // once, before initialize; the plug-in outlives the table, so commands may refer to it.
  virtual void register_commands(CommandSet& commands) = 0;

  // Called once when the application is built, before any window exists.
  virtual void initialize(App& /*app*/) {}

  // Script run in every page before its own scripts; empty for none.
  virtual std::string page_script() const { return {}; }
};

}  // namespace vh::host
