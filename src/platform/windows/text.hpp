#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vh::platform::windows {

// UTF-8 at the interface, UTF-16 at the system: the two conversions every call goes through.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view text);

// A path as the system takes it, separators in Windows' own form.
std::wstring system_path(const std::filesystem::path& path);
std::wstring utf8_system_path(std::string_view utf8);

}  // namespace vh::platform::windows
