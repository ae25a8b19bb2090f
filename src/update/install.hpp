#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "update/update.hpp"

namespace vh::update {

inline constexpr char kInvalidBinaryFormat[] = "invalid updater binary format";
inline constexpr char kBinaryNotInArchive[] =
    "binary for the current target not found in the archive";

// What installing needs from the system, passed in so that tests can watch it.
struct InstallEnvironment {
  // Creates a new folder in the temporary folder named `prefix` and six random characters.
  std::function<Result<std::filesystem::path>(const std::string& prefix)> make_temp_dir;
  // Starts `program` with `args` without waiting for it (platform::start_installer in the
  // program).
  std::function<Status(const std::string& program, const std::vector<std::string>& args)> launch;
  // Ends the process with code 0; in the program it does not return.
  std::function<void()> exit_process;
  // The running program's own arguments, passed on after "/ARGS".
  std::vector<std::string> program_args;
};

// The system's own: its temporary folder, platform::start_installer, and an immediate exit.
InstallEnvironment system_install_environment();

// "<package>-<version>-updater-", the temporary folder's name before its random part.
std::string temp_folder_prefix(const std::string& package_name, const std::string& version);
// "<package>-<version>-installer.exe": one naming rule on every platform.
std::string installer_file_name(const std::string& package_name, const std::string& version);

// The first name, in order, whose extension is exactly "exe" or "msi"; empty when none is.
std::filesystem::path pick_installer(const std::vector<std::filesystem::path>& names);

// Writes the verified installer to a new temporary folder (unpacking a zip archive there), starts
// it detached as this system starts an installer (platform::installer_command) and ends the
// process. A start that fails does not stop the exit: the page must not be left waiting on a
// half-replaced program either way.
// A refusal before the start removes the folder with all it holds; the started installer keeps it.
// Returns only on a failure before the start, or when `exit_process` returns (tests).
Status install_update(std::span<const std::uint8_t> bytes, const std::string& package_name,
                      const std::string& version, const InstallEnvironment& environment);

// Checks the downloaded installer against the configured key and the update's signature, then
// installs it as install_update does. Nothing reaches the disk before the signature holds.
Status verify_and_install_update(std::span<const std::uint8_t> bytes, const Update& update,
                                 std::string_view pubkey_base64, const std::string& package_name,
                                 const InstallEnvironment& environment);

}  // namespace vh::update
