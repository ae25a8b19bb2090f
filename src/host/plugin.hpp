#pragma once

#include <string>
#include <string_view>

#include "host/invoke.hpp"

namespace vh::host {

class App;

// A named set of page commands, reached as "plugin:<name>|<command>" once the permission check
// has let the call pass.
class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string_view name() const = 0;

  // Called once when the application is built, before any window exists.
  virtual void initialize(App& /*app*/) {}

  // Script run in every page before its own scripts; empty for none.
  virtual std::string page_script() const { return {}; }

  // Takes the call when the plug-in knows `command` and returns true; returns false, leaving the
  // call untouched, when it does not (the host answers that the command was not found).
  virtual bool handle(std::string_view command, Invoke& invoke) = 0;
};

}  // namespace vh::host
