/*
 * Turns Windows error codes into display text of the form "<system message> (os error <code>)",
 * with helpers for the last error and two fixed codes.
 */
#include "platform/system_error.hpp"

#include <windows.h>

#include <string>

#include "platform/windows/text.hpp"

namespace vh::platform {

std::string system_error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When FormatMessageW fails it returns 0 and leaves buffer null, so the message starts empty and
  // later becomes "Unknown error".
  std::wstring message(buffer != nullptr ? buffer : L"", length);
  if (buffer != nullptr) ::LocalFree(buffer);
  // The system ends its messages with a line break, which the display form leaves out.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
    message.pop_back();
  }
  if (message.empty()) message = L"Unknown error";
  return windows::narrow(message) + " (os error " + std::to_string(code) + ")";
}

// Reads GetLastError, so it must run before any other system call that could reset the error.
std::string last_system_error_text() {
  return system_error_text(static_cast<int>(::GetLastError()));
}

std::string missing_file_error_text() {
  return system_error_text(ERROR_FILE_NOT_FOUND);
}

std::string already_exists_error_text() {
  return system_error_text(ERROR_FILE_EXISTS);
}

}  // namespace vh::platform
