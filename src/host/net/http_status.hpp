#pragma once

#include <string>

namespace vh::host::net {

// "404 Not Found": the code, a space and its standard reason phrase, or "<unknown status code>".
std::string status_display(long code);

}  // namespace vh::host::net
