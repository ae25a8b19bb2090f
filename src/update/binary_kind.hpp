#pragma once

#include <cstdint>
#include <span>

namespace vh::update {

enum class BinaryKind {
  Zip,                      // 50 4B then 03 04, 05 06 or 07 08
  WindowsExecutable,        // 4D 5A
  WindowsInstallerPackage,  // D0 CF 11 E0 A1 B1 1A E1
  Elf,                      // 7F 45 4C 46
  Script,                   // "#!"
  Unknown,
};

BinaryKind classify_binary(std::span<const std::uint8_t> bytes);

// Whether this build can start a file of `kind` itself.
bool runs_on_this_platform(BinaryKind kind);

}  // namespace vh::update
