#include "platform/process.hpp"

#include <windows.h>

#include "platform/system_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/windows/text.hpp"

namespace vh::platform {
namespace {

// One argument as the C runtime's command-line parser reads it back: quoted when it holds a
// space, a tab or a quote (or is empty), quotes escaped, and the backslashes before a quote or
// the closing quote doubled.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  std::wstring command_line = quoted(windows::wide(program));
  for (const auto& arg : args) command_line += L" " + quoted(windows::wide(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No handle is inherited; the system looks a program without a path up as it always does.
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return fail("program not found");
    }
    return fail(system_error_text(static_cast<int>(error)));
  }
  // Not waited for: a process on Windows leaves nothing behind when no one waits.
  const UniqueFd process_handle(process.hProcess);
  const UniqueFd thread_handle(process.hThread);
  return {};
}

}  // namespace vh::platform
