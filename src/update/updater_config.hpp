#pragma once

#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vh::update {

// The updater's entry of the compiled plug-in configuration.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the minisign public-key file
};

// Reads {endpoints, pubkey}; an endpoint that is not https is refused. A missing entry reads as
// no endpoints, which the check reports when it is called.
Result<UpdaterConfig> read_updater_config(const Json& plugins);

}  // namespace vh::update
