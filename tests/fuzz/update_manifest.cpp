// The update service's answer: the body read as JSON, the release description read from it and
// the entry for this platform picked. Its version and date must read back as they are written.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/semver.hpp"
#include "update/endpoint.hpp"
#include "update/manifest.hpp"
#include "update/rfc3339.hpp"

using namespace vh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto decoded = update::decode_json_body(body);
  if (!decoded) return 0;
  const auto manifest = update::read_update_manifest(decoded.value());
  if (!manifest) return 0;
  (void)update::select_platform(manifest.value(), update::build_platform_key());
  (void)update::select_platform(manifest.value(), "windows-x86_64");

  const auto version = SemVer::parse(manifest->version.to_string());
  if (!version || !(version.value() == manifest->version)) __builtin_trap();
  if (manifest->pub_date) {
    const std::string written = update::format_rfc3339(*manifest->pub_date);
    const auto date = update::parse_rfc3339(written);
    if (!date || update::format_rfc3339(date.value()) != written) __builtin_trap();
  }
  return 0;
}
