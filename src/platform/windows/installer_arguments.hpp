#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a Windows platform starts an update's installer: the words an NSIS installer gets and the
// msiexec command line of an MSI package. Plain text rules, built and tested on every system; the
// Linux start (linux/installer.cpp) hands its installer the passive words too.
namespace vh::platform::windows {

// How much of its interface a Windows installer shows. The program configures none, which
// means passive.
enum class InstallMode { BasicUi, Quiet, Passive };

// The installer's parameter words: the mode's ("/P /R" passive, "/S /R" quiet, none for basic
// UI), "/UPDATE", "/ARGS", the running program's own arguments, then configured extra ones.
std::vector<std::string> installer_arguments(InstallMode mode,
                                             const std::vector<std::string>& program_args,
                                             const std::vector<std::string>& extra_args);

// One argument as the Windows command-line splitter reads it back: quoted when it holds a
// space, a tab or a quote, or is empty; backslashes doubled only before a quote.
std::string quote_windows_argument(std::string_view argument);

// The parameter text handed to the shell: the arguments above, quoted and joined by spaces
// ("/P /R /UPDATE /ARGS" for this program).
std::string installer_parameter_text(InstallMode mode, const std::vector<std::string>& program_args,
                                     const std::vector<std::string>& extra_args);

// msiexec.exe under System32 of SYSTEMROOT; plain "msiexec.exe" without the variable.
std::string msiexec_path(const std::optional<std::string>& system_root);

// /i "<package>" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="<program args>"
std::string msiexec_parameter_text(std::string_view package_path, InstallMode mode,
                                   const std::vector<std::string>& program_args);

}  // namespace vh::platform::windows
