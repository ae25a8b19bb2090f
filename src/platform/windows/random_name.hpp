#pragma once

#include <string>

namespace vh::platform::windows {

// `length` characters of [a-z0-9] from the system's random generator, for names no one else holds.
std::string random_name(std::size_t length);

}  // namespace vh::platform::windows
