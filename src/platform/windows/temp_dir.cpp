/*
 * Finds the user's temporary folder and creates a fresh, randomly named folder inside it.
 */
#include "platform/temp_dir.hpp"

#include <windows.h>

#include "platform/path_text.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/random_name.hpp"

namespace vh::platform {

std::filesystem::path temp_directory() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  // A length above MAX_PATH means the path did not fit the buffer; that case and zero both fall
  // back to ".".
  if (length == 0 || length > MAX_PATH) return std::filesystem::path(L".");
  return std::filesystem::path(std::wstring(buffer, length));
}

Result<std::filesystem::path> make_temp_directory(const std::string& prefix) {
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path candidate =
        temp_directory() / path_from_utf8(prefix + windows::random_name(6));
    // CreateDirectoryW fails on an existing name, so success means the folder is new; a name
    // collision retries, up to sixteen times.
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return fail(last_system_error_text());
  }
  return fail(last_system_error_text());
}

}  // namespace vh::platform
