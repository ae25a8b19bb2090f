#pragma once

#include <memory>

#include "host/plugin.hpp"

namespace vh::host {

// "process": exit {code} ends the program with that code; restart starts it anew, then exits 0.
std::unique_ptr<Plugin> make_process_plugin();

}  // namespace vh::host
