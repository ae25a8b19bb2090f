#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vh {

// A semantic version (semver.org 2.0): major.minor.patch, an optional pre-release and optional
// build metadata. Ordered by the numbers, then the pre-release (none ranks above any), then the
// build metadata.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // without the leading "-"
  std::string build;  // without the leading "+"

  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
};

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
bool operator==(const SemVer& a, const SemVer& b);

}  // namespace vh
