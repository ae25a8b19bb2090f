#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "host/responder.hpp"

namespace vh::host {

class App;
class Webview;

// The scopes a plug-in command runs with, collected from the grants that let it pass.
struct CommandScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

// The arguments of a call: one JSON object, or a raw byte payload.
using InvokeBody = std::variant<Json, std::vector<std::uint8_t>>;

// One call of the page. It owns its responder; whoever holds the call answers it.
struct Invoke {
  std::string command;  // "get_config", or "plugin:<plugin>|<command>"
  InvokeBody body;
  Responder responder;
  App* app = nullptr;                // lives as long as the process
  std::shared_ptr<Webview> webview;  // the calling webview
  CommandScope scope;                // filled for plug-in commands that take scopes
};

}  // namespace vh::host
