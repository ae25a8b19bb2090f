#include "host/plugins/app/bundle_type.hpp"

#include <cstdint>
#include <cstring>

// Defined by the linker when some object of the program puts data in a section named vh_bundle;
// weak, so that a program without the marker links and reads null addresses.
extern "C" {
extern const unsigned char __start_vh_bundle[] __attribute__((weak));
extern const unsigned char __stop_vh_bundle[] __attribute__((weak));
}

namespace vh::host {
namespace {

std::uint64_t read_le64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

std::optional<std::string> bundle_type_from_code(std::string_view code) {
  if (code == "DEB") return "deb";
  if (code == "RPM") return "rpm";
  if (code == "APP") return "app";
  if (code == "MSI") return "msi";
  if (code == "NSS") return "nsis";
  return std::nullopt;
}

std::optional<std::string> bundle_type_from_marker(const unsigned char* begin,
                                                   const unsigned char* end) {
  if (begin == nullptr || end == nullptr || end - begin < 16) return std::nullopt;
  const std::uint64_t address = read_le64(begin);
  const std::uint64_t length = read_le64(begin + 8);
  // Every known code has three letters; anything else is not read at all.
  if (address == 0 || length != 3) return std::nullopt;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the marker holds the address of its text
  const auto* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(address));
  return bundle_type_from_code(std::string_view(text, length));
}

std::optional<std::string> executable_bundle_type() {
  return bundle_type_from_marker(__start_vh_bundle, __stop_vh_bundle);
}

}  // namespace vh::host
