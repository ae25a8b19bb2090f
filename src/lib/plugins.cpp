/*
 * Builds the list of host plug-ins the app starts with, one of each of six kinds, each made by its
 * own factory and owned by the returned vector.
 */
#include "lib/plugins.hpp"

#include "host/plugins/dialog/dialog_plugin.hpp"
#include "host/plugins/fs/fs_plugin.hpp"
#include "host/plugins/http/http_plugin.hpp"
#include "host/plugins/opener/opener_plugin.hpp"
#include "host/plugins/process/process_plugin.hpp"
#include "host/plugins/updater/updater_plugin.hpp"

namespace vh {

std::vector<std::unique_ptr<host::Plugin>> make_plugins() {
  std::vector<std::unique_ptr<host::Plugin>> plugins;
  plugins.push_back(host::make_dialog_plugin());
  plugins.push_back(host::make_fs_plugin());
  plugins.push_back(host::make_opener_plugin());
  plugins.push_back(host::make_http_plugin());
  plugins.push_back(host::make_process_plugin());
  plugins.push_back(host::make_updater_plugin());
  return plugins;
}

}  // namespace vh
