#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vh::update {

inline constexpr char kInsecureEndpoint[] =
    "The configured updater endpoint must use a secure protocol like `https`.";

// The operating-system and architecture words of the build target ("linux", "x86_64"), and the
// platform key the service's `platforms` map is read under ("linux-x86_64").
std::string_view build_target_os();
std::string_view build_target_arch();
std::string build_platform_key();

// The version as it goes into an address: control characters and "+" as %XX escapes.
std::string percent_encode_version(std::string_view version);

// Replaces the address's placeholders, encoded forms first, in a fixed order.
std::string substitute_endpoint(std::string_view endpoint, std::string_view version,
                                std::string_view target, std::string_view arch);

// The address in its normalised form, or the URL parser's error.
Result<std::string> parse_url(std::string_view text);

// A configured endpoint must be an https address.
Status check_endpoint_is_secure(std::string_view endpoint);

}  // namespace vh::update
