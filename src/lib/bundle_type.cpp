#include "lib/bundle_type.hpp"

#include <cstdint>

namespace vh {
namespace {

// A text reference, 16 bytes: address then length, in a writable section of its own so that an
// installer builder can point it at another code without relinking.
struct BundleMarker {
  const char* code;
  std::uint64_t length;
};
static_assert(sizeof(BundleMarker) == 16);

constexpr char kDefaultCode[] = "NSS";

__attribute__((section(".vh_bundle"), used))
BundleMarker g_bundle_marker = {kDefaultCode, sizeof kDefaultCode - 1};

}  // namespace

std::optional<std::string_view> bundle_type_from_code(std::string_view code) {
  static constexpr std::string_view kKnown[] = {"DEB", "RPM", "APP", "MSI", "NSS"};
  for (std::string_view known : kKnown) {
    if (code == known) return known;
  }
  return std::nullopt;
}

std::optional<std::string_view> bundle_type() {
  // Read through volatile: the section may have been rewritten after compilation.
  const volatile BundleMarker* marker = &g_bundle_marker;
  const char* code = marker->code;
  const std::uint64_t length = marker->length;
  if (code == nullptr || length != 3) return std::nullopt;
  return bundle_type_from_code(std::string_view(code, length));
}

}  // namespace vh
