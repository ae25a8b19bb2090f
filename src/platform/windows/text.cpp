/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls, and turns forward slashes into
 * backslashes for paths.
 */
#include "platform/windows/text.hpp"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace vh::platform::windows {

std::wstring wide(std::string_view utf8) {
  // Empty input, or input too long for the int the call takes, gives an empty result.
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf8.size());
  // This first call only measures; a result of 0 leaves an empty string and skips the second call.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
  return text;
}

std::string narrow(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(length, 0)), '\0');
  if (length > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
  }
  return utf8;
}

std::wstring system_path(const std::filesystem::path& path) {
  std::wstring text = path.native();
  // For example "C:/a/b" becomes "C:\a\b".
  std::replace(text.begin(), text.end(), L'/', L'\\');
  return text;
}

std::wstring utf8_system_path(std::string_view utf8) {
  std::wstring text = wide(utf8);
  std::replace(text.begin(), text.end(), L'/', L'\\');
  return text;
}

}  // namespace vh::platform::windows
