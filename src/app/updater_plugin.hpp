#pragma once

#include <memory>

#include "host/plugin.hpp"
#include "update/install.hpp"

namespace vh {

// The `updater` plug-in: binds the page's commands to the update (update/) and runs them on a
// worker. It asks the update service for a newer version and installs it.
//   check {headers?, timeout?, proxy?, target?, allowDowngrades?} -> UpdateInfo or null
//   download_and_install {rid, onEvent, headers?, timeout?} -> the process ends (Linux too)
//   download {rid, onEvent, headers?, timeout?} -> rid of the downloaded bytes
//   install {rid, bytesRid} -> checks the signature of the bytes kept by `download`, then as
//                              download_and_install
// `headers` is a list of [name, value] pairs or an object of names to values; `timeout` is in
// milliseconds.
std::unique_ptr<host::Plugin> make_updater_plugin();

// The same plug-in installing through `environment` in place of the system's temporary folder,
// detached start and process exit, so that a test can watch an install without ending.
std::unique_ptr<host::Plugin> make_updater_plugin(update::InstallEnvironment environment);

}  // namespace vh
