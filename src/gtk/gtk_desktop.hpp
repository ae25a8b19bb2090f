#pragma once

#include "host/desktop.hpp"

namespace vh::host::gtk {

// The desktop over GTK and WebKitGTK. Its header names no GTK type, so that main() can pick it
// without seeing GTK.
Desktop& desktop();

}  // namespace vh::host::gtk
