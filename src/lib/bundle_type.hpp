#pragma once

#include <optional>
#include <string_view>

namespace vh {

// The kind of installer the program was shipped in, read from the marker section ".vh_bundle"
// that the installer builder may rewrite: "DEB", "RPM", "APP", "MSI" or "NSS" (NSIS), or nothing
// when the marker holds any other text.
std::optional<std::string_view> bundle_type();

// The known kind for a marker text, or nothing.
std::optional<std::string_view> bundle_type_from_code(std::string_view code);

}  // namespace vh
