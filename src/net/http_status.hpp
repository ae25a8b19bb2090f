#pragma once

#include <string>

namespace vh::net {

// "404 Not Found": the code, a space and its standard reason phrase, or "<unknown status code>".
std::string status_display(long code);

}  // namespace vh::net
