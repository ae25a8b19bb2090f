#include "platform/directories.hpp"

#include <windows.h>

#include "platform/system_error.hpp"
#include "platform/windows/text.hpp"

namespace vh::platform {
namespace {

bool is_folder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// Windows has no creation mask and no permission bits for folders: new folders take their
// parent's access list.
Status make_directories(const std::string& path, unsigned) {
  const std::wstring full = windows::utf8_system_path(path);
  std::size_t start = 0;
  // A drive ("C:\") or a share ("\\server\share\") is no folder to create.
  if (full.size() >= 2 && full[1] == L':') start = 2;
  if (full.rfind(L"\\\\", 0) == 0) {
    const std::size_t server_end = full.find(L'\\', 2);
    const std::size_t share_end =
        server_end == std::wstring::npos ? std::wstring::npos : full.find(L'\\', server_end + 1);
    start = share_end == std::wstring::npos ? full.size() : share_end;
  }
  while (start < full.size()) {
    std::size_t end = full.find(L'\\', start);
    if (end == std::wstring::npos) end = full.size();
    const std::wstring prefix = full.substr(0, end);
    start = end + 1;
    if (prefix.empty() || prefix.back() == L'\\' || prefix.back() == L':') continue;
    if (!::CreateDirectoryW(prefix.c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      // A folder that exists (or a root the system will not create) is as good as made.
      if (error != ERROR_ALREADY_EXISTS && !(error == ERROR_ACCESS_DENIED && is_folder(prefix))) {
        return fail(system_error_text(static_cast<int>(error)));
      }
    }
  }
  const DWORD attributes = ::GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_system_error_text());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return fail(system_error_text(ERROR_ALREADY_EXISTS));
  return {};
}

Result<bool> create_directory(const std::filesystem::path& path, unsigned) {
  if (::CreateDirectoryW(windows::system_path(path).c_str(), nullptr)) return true;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return false;
  return fail(last_system_error_text());
}

}  // namespace vh::platform
