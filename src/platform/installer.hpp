#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vh::platform {

// An update's installer as this system starts it: the program and its separate arguments.
struct InstallerCommand {
  std::string program;
  std::vector<std::string> args;
};

// How this system starts the installer at `installer`, handing on the running program's own
// arguments `program_args`. Where the program runs decides: on Linux the installer itself.
InstallerCommand installer_command(const std::filesystem::path& installer,
                                   const std::vector<std::string>& program_args);

// Starts `command` without waiting for it; fails with the start error's display text.
Status start_installer(const InstallerCommand& command);

}  // namespace vh::platform
