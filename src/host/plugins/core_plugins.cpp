#include "host/plugins/core_plugins.hpp"

#include "host/plugins/app/app_plugin.hpp"
#include "host/plugins/event/event_plugin.hpp"
#include "host/plugins/path/path_plugin.hpp"
#include "host/plugins/resources/resources_plugin.hpp"
#include "host/plugins/unsupported/unsupported_plugin.hpp"
#include "host/plugins/window/window_plugins.hpp"

namespace vh::host {

std::vector<std::unique_ptr<Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(make_event_plugin());
  plugins.push_back(make_resources_plugin());
  plugins.push_back(make_app_plugin());
  plugins.push_back(make_path_plugin());
  plugins.push_back(make_window_plugin());
  plugins.push_back(make_webview_plugin());
  // make_unsupported_plugins may return several plug-ins; each is moved in after the webview
  // plug-in, in the order it gives them.
  for (auto& plugin : make_unsupported_plugins()) plugins.push_back(std::move(plugin));
  return plugins;
}

}  // namespace vh::host
