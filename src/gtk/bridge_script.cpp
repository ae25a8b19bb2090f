#include "gtk/bridge_script.hpp"

#include "host/ipc_protocol.hpp"

namespace vh::embedded {
// gtk/scripts/bridge.js, compiled in by cmake/embed_script.cmake.
extern const char gtk_scripts_bridge_js[];
}  // namespace vh::embedded

namespace vh::host::gtk {

namespace {

// The bridge's source is gtk/scripts/bridge.js; the host fills in its names.

std::string fill(std::string text, const std::string& marker, const std::string& value) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    text.replace(at, marker.size(), value);
    at += value.size();
  }
  return text;
}

}  // namespace

const std::string& bridge_script() {
  static const std::string script =
      fill(fill(embedded::gtk_scripts_bridge_js, "@HANDLER@", ipc::kMessageHandler), "@BYTES@",
           ipc::kBytesKey);
  return script;
}

}  // namespace vh::host::gtk
