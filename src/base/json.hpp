#pragma once

#include <nlohmann/json.hpp>

namespace vh {

// Parsed JSON values (command arguments, service answers). Objects iterate in ascending key order.
using Json = nlohmann::json;

}  // namespace vh
