// The update service's answer: the body read as JSON, the release description read from it and
// the entry for this platform picked. Its version and date must read back as they are written.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/plugins/updater/endpoint.hpp"
#include "host/plugins/updater/manifest.hpp"
#include "host/plugins/updater/rfc3339.hpp"
#include "host/semver.hpp"

using namespace vh::host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto decoded = updater::decode_json_body(body);
  if (!decoded) return 0;
  const auto manifest = updater::read_update_manifest(decoded.value());
  if (!manifest) return 0;
  (void)updater::select_platform(manifest.value(), updater::build_platform_key());
  (void)updater::select_platform(manifest.value(), "windows-x86_64");

  const auto version = SemVer::parse(manifest->version.to_string());
  if (!version || !(version.value() == manifest->version)) __builtin_trap();
  if (manifest->pub_date) {
    const std::string written = updater::format_rfc3339(*manifest->pub_date);
    const auto date = updater::parse_rfc3339(written);
    if (!date || updater::format_rfc3339(date.value()) != written) __builtin_trap();
  }
  return 0;
}
