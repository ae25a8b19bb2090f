#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace vh::update {

// Unpacks a zip archive held in memory into `destination`, an existing folder. Regular files and
// folders only: links are not made, and an entry whose path is absolute or climbs with ".." is
// refused, so nothing lands outside the folder. Answers the files directly in the folder in the
// archive's order, as names relative to it.
Result<std::vector<std::filesystem::path>> unpack_zip(std::span<const std::uint8_t> bytes,
                                                      const std::filesystem::path& destination);

}  // namespace vh::update
