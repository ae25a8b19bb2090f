/*
 * Builds and starts an update installer's command on Windows, always in passive mode.
 * installer_command uses msiexec with a package's parameter text for a .msi file, and otherwise
 * runs the installer itself with its quoted words. start_installer joins the already quoted
 * arguments with spaces and hands the program and parameters to ShellExecuteExW.
 */
#include "platform/installer.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <optional>

#include "platform/path_text.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/installer_arguments.hpp"
#include "platform/windows/text.hpp"

namespace vh::platform {
namespace {

std::optional<std::string> system_root() {
  const wchar_t* root = ::_wgetenv(L"SYSTEMROOT");
  // With the variable unset, msiexec_path falls back to the bare program name.
  if (root == nullptr) return std::nullopt;
  return windows::narrow(root);
}

bool is_msi_package(const std::filesystem::path& installer) {
  std::wstring extension = installer.extension().native();
  // Lowercasing lets ".MSI" match too.
  for (wchar_t& c : extension) c = static_cast<wchar_t>(::towlower(c));
  return extension == L".msi";
}

}  // namespace

// The shell gets one parameter text, already quoted: an MSI package through msiexec, any other
// installer (NSIS) itself.
InstallerCommand installer_command(const std::filesystem::path& installer,
                                   const std::vector<std::string>& program_args) {
  const std::string path = utf8_of(installer);
  if (is_msi_package(installer)) {
    return {windows::msiexec_path(system_root()),
            {windows::msiexec_parameter_text(path, windows::InstallMode::Passive, program_args)}};
  }
  return {path,
          {windows::installer_parameter_text(windows::InstallMode::Passive, program_args, {})}};
}

Status start_installer(const InstallerCommand& command) {
  std::string parameters;
  for (const auto& arg : command.args) {
    // The arguments are already quoted, so they are only joined here.
    if (!parameters.empty()) parameters += ' ';
    parameters += arg;
  }
  const std::wstring file = windows::wide(command.program);
  const std::wstring wide_parameters = windows::wide(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // SEE_MASK_NOASYNC waits until the launch completes before returning. SEE_MASK_FLAG_NO_UI shows
  // no error dialog, so a failure comes back only through the last error.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  // Empty parameters are passed as none at all.
  info.lpParameters = wide_parameters.empty() ? nullptr : wide_parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return fail(last_system_error_text());
  return {};
}

}  // namespace vh::platform
