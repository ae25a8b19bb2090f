/*
 * Builds the program's plug-in list by moving each factory's result into one vector in a fixed
 * order; the order of the vector is the order the builder receives them in.
 */
#include "app/plugins.hpp"

#include "app/updater_plugin.hpp"
#include "host/plugins/app/app_plugin.hpp"
#include "host/plugins/dialog/dialog_plugin.hpp"
#include "host/plugins/event/event_plugin.hpp"
#include "host/plugins/fs/fs_plugin.hpp"
#include "host/plugins/http/http_plugin.hpp"
#include "host/plugins/opener/opener_plugin.hpp"
#include "host/plugins/path/path_plugin.hpp"
#include "host/plugins/process/process_plugin.hpp"
#include "host/plugins/resources/resources_plugin.hpp"
#include "host/plugins/unsupported/unsupported_plugin.hpp"
#include "host/plugins/window/window_plugins.hpp"

namespace vh {

std::vector<std::unique_ptr<host::Plugin>> make_plugins() {
  std::vector<std::unique_ptr<host::Plugin>> plugins;
  plugins.push_back(host::make_event_plugin());
  plugins.push_back(host::make_resources_plugin());
  plugins.push_back(host::make_app_plugin());
  plugins.push_back(host::make_path_plugin());
  plugins.push_back(host::make_window_plugin());
  plugins.push_back(host::make_webview_plugin());
  // This factory returns a group of plug-ins at once; each is moved out of that temporary vector
  // in turn, so the group keeps its own order and sits between the webview and dialog plug-ins.
  for (auto& plugin : host::make_unsupported_plugins()) plugins.push_back(std::move(plugin));
  plugins.push_back(host::make_dialog_plugin());
  plugins.push_back(host::make_fs_plugin());
  plugins.push_back(host::make_opener_plugin());
  plugins.push_back(host::make_http_plugin());
  plugins.push_back(host::make_process_plugin());
  // The overload without an environment, so installs here use the system's own install
  // environment; it is added last, after the process plug-in.
  plugins.push_back(make_updater_plugin());
  return plugins;
}

}  // namespace vh
