/*
 * Identifies an update file by its leading bytes and says whether this build can start that kind
 * itself.
 */
#include "update/binary_kind.hpp"

#include <algorithm>
#include <initializer_list>

namespace vh::update {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  // A span shorter than the prefix never matches it, so a truncated head cannot be mistaken for
  // that kind.
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

BinaryKind classify_binary(std::span<const std::uint8_t> bytes) {
  // Checks run in order and the first match wins; an empty span yields Unknown.
  if (starts_with(bytes, {0x50, 0x4B, 0x03, 0x04}) ||
      starts_with(bytes, {0x50, 0x4B, 0x05, 0x06}) ||
      starts_with(bytes, {0x50, 0x4B, 0x07, 0x08})) {
    return BinaryKind::Zip;
  }
  if (starts_with(bytes, {0x4D, 0x5A})) return BinaryKind::WindowsExecutable;
  if (starts_with(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) {
    return BinaryKind::WindowsInstallerPackage;
  }
  if (starts_with(bytes, {0x7F, 0x45, 0x4C, 0x46})) return BinaryKind::Elf;
  if (starts_with(bytes, {'#', '!'})) return BinaryKind::Script;
  return BinaryKind::Unknown;
}

bool runs_on_this_platform(BinaryKind kind) {
#if defined(_WIN32)
  // Zip is false on both branches, because an archive must be unpacked before anything in it runs.
  return kind == BinaryKind::WindowsExecutable || kind == BinaryKind::WindowsInstallerPackage;
#else
  return kind == BinaryKind::Elf || kind == BinaryKind::Script;
#endif
}

}  // namespace vh::update
