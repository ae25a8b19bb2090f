#include "platform/executable_path.hpp"

#include <windows.h>

#include <string>

#include "platform/system_error.hpp"

namespace vh::platform {

Result<std::filesystem::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return fail(last_system_error_text());
    // A path that filled the buffer may have been cut short.
    if (length < size) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vh::platform
