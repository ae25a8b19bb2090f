#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vh::platform {

// Paths and UTF-8 text, converted explicitly: on Windows a path built from a plain std::string
// reads it in the legacy code page ("café" comes out garbled), and path::string() writes that
// code page back.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

}  // namespace vh::platform
