#include "platform/installer.hpp"

#include "platform/process.hpp"
#include "platform/windows/installer_arguments.hpp"

namespace vh::platform {

InstallerCommand installer_command(const std::filesystem::path& installer,
                                   const std::vector<std::string>& program_args) {
  // The installer gets the words of a passive Windows install, so that one installer reads one
  // command line wherever it runs.
  return {installer.string(),
          windows::installer_arguments(windows::InstallMode::Passive, program_args, {})};
}

Status start_installer(const InstallerCommand& command) {
  return spawn_detached(command.program, command.args);
}

}  // namespace vh::platform
