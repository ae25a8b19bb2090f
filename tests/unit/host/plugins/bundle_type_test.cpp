/*
 * Tests bundle_type_from_marker on 16-byte sections laid out by Marker. The first eight bytes hold
 * the address of a code string and the next eight hold its length, both little-endian. Known
 * three-letter codes must map to bundle names. Other codes, a null address, a section that is too
 * short or no section at all must give no value.
 */
#include "host/plugins/app/bundle_type.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace vh::host {
namespace {

// Lays out a marker the way the linker places it: address then length, little-endian.
struct Marker {
  unsigned char bytes[16];
  // The address is widened to 64 bits before shifting, so on a 32-bit build its upper four bytes
  // come out zero.
  Marker(const char* text, std::uint64_t length) {
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    for (int i = 0; i < 8; ++i) {
      bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(address) >> (8 * i));
      bytes[8 + i] = static_cast<unsigned char>(length >> (8 * i));
    }
  }
};

TEST(BundleType, KnownCodesMapToTheirNames) {
  const std::pair<const char*, const char*> known[] = {
      {"DEB", "deb"}, {"RPM", "rpm"}, {"APP", "app"}, {"MSI", "msi"}, {"NSS", "nsis"}};
  for (const auto& [code, name] : known) {
    const Marker marker(code, 3);
    EXPECT_EQ(bundle_type_from_marker(marker.bytes, marker.bytes + 16), name) << code;
  }
}

TEST(BundleType, AnythingElseGivesNoKind) {
  // Each code is refused: a lowercase form, an unknown code, a four-letter name, an empty string
  // and a two-letter prefix.
  for (const char* code : {"nss", "EXE", "NSIS", "", "DE"}) {
    const Marker marker(code, std::strlen(code));
    EXPECT_FALSE(bundle_type_from_marker(marker.bytes, marker.bytes + 16)) << code;
  }
  const Marker null_address(nullptr, 3);
  EXPECT_FALSE(bundle_type_from_marker(null_address.bytes, null_address.bytes + 16));
  const Marker ok("DEB", 3);
  // Eight bytes hold only the address, with no length after it.
  EXPECT_FALSE(bundle_type_from_marker(ok.bytes, ok.bytes + 8));  // a section too short
  EXPECT_FALSE(bundle_type_from_marker(nullptr, nullptr));        // no section at all
}

}  // namespace
}  // namespace vh::host
