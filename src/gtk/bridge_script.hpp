#pragma once

#include <string>

namespace vh::host::gtk {

// The script injected at document start that defines window.__VH_INTERNALS__.
const std::string& bridge_script();

}  // namespace vh::host::gtk
