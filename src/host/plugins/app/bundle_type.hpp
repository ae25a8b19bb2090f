#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vh::host {

// The page-facing name of a bundle-kind code ("DEB" -> "deb", "NSS" -> "nsis"); nothing for a
// code the host does not know.
std::optional<std::string> bundle_type_from_code(std::string_view code);

// Reads a bundle-kind marker laid out as {8-byte address, 8-byte length} (little-endian) of the
// code text; nothing when the bytes hold no such marker.
std::optional<std::string> bundle_type_from_marker(const unsigned char* begin,
                                                   const unsigned char* end);

// The kind marked in this executable's "vh_bundle" section, if it has one.
std::optional<std::string> executable_bundle_type();

}  // namespace vh::host
