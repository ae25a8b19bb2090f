#pragma once

#include <memory>

#include "host/plugin.hpp"

namespace vh::host {

// "dialog": message, ask, confirm, open and save, each answered when the user closes the dialog
// while the page and other calls go on.
std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace vh::host
