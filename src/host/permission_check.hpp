#pragma once

#include <string_view>

#include "base/result.hpp"
#include "host/invoke.hpp"

namespace vh::host {

// Who makes a call: the labels of the calling window and webview, and whether the page shown is
// the program's own (local) or comes from elsewhere (remote).
struct CallOrigin {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = false;
};

// Decides whether the page may call a plug-in command. Runs before any plug-in code.
class PermissionCheck {
 public:
  virtual ~PermissionCheck() = default;
  // On success, the scopes the command runs with (those of its matching grants, then its
  // plug-in's global scope); on refusal, a text that names the command and says the
  // access-control list does not allow it.
  virtual Result<CommandScope> check(std::string_view plugin, std::string_view command,
                                     const CallOrigin& origin) const = 0;
};

}  // namespace vh::host
