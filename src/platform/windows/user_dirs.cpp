#include "platform/user_dirs.hpp"

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

namespace vh::platform {

std::optional<std::filesystem::path> user_config_dir() {
  wchar_t* folder = nullptr;
  const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(found) && folder != nullptr && folder[0] != L'\0') {
    path = std::filesystem::path(folder);
  }
  // Freed on failure too: the call may hand back a buffer either way.
  ::CoTaskMemFree(folder);
  return path;
}

}  // namespace vh::platform
