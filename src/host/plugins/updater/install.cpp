/*
 * Installs a downloaded update. The bytes are classified and a temporary folder is made through
 * the environment. A zip is unpacked, and its first top-level .exe or .msi is picked, checked and
 * made runnable. Any other runnable format is written as a single installer file. The chosen
 * program is then launched with passive installer arguments and the process is ended.
 * InstallEnvironment supplies folder creation, launching and exit, so those three steps use
 * whatever the caller provides.
 */
#include "host/plugins/updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "host/plugins/updater/binary_kind.hpp"
#include "host/plugins/updater/windows_launch.hpp"
#include "host/plugins/updater/zip_unpack.hpp"
#include "platform/system_error.hpp"

namespace vh::host::updater {
namespace {

namespace fs = std::filesystem;

std::string path_error(const fs::path& path) {
  return platform::last_system_error_text() + " (" + path.string() + ")";
}

// A new file readable, writable and runnable by the user alone.
Status write_program(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // O_EXCL fails if the name already exists, and O_NOFOLLOW refuses a symbolic link at the name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(path_error(path));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      // The error text is captured before close, so close cannot change the errno it describes.
      const std::string error = path_error(path);
      ::close(fd);
      return fail(error);
    }
    done += static_cast<std::size_t>(count);
  }
  if (::close(fd) != 0) return fail(path_error(path));
  return {};
}

Result<BinaryKind> classify_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path_error(path));
  std::uint8_t head[8] = {};
  // A file shorter than 8 bytes is classified on the gcount bytes actually read.
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return classify_binary(
      std::span<const std::uint8_t>(head, static_cast<std::size_t>(in.gcount())));
}

Status start_and_exit(const fs::path& program, const InstallEnvironment& environment) {
  const std::vector<std::string> args =
      installer_arguments(InstallMode::Passive, environment.program_args, {});
  // Like the shell start on Windows, the outcome of the start does not change what follows.
  (void)environment.launch(program.string(), args);
  // The return below is reached only when the environment's exit_process returns.
  environment.exit_process();
  return {};
}

}  // namespace

std::string temp_folder_prefix(const std::string& package_name, const std::string& version) {
  return package_name + "-" + version + "-updater-";
}

// For example package "app" at version "1.2.0" gives "app-1.2.0-installer.exe".
std::string installer_file_name(const std::string& package_name, const std::string& version) {
  return package_name + "-" + version + "-installer.exe";
}

fs::path pick_installer(const std::vector<fs::path>& names) {
  for (const fs::path& name : names) {
    const std::string extension = name.extension().string();
    // Names are tried in the order given, and the extension must match exactly: "SETUP.EXE" is not
    // picked. An empty path means none was found.
    if (extension == ".exe" || extension == ".msi") return name;
  }
  return {};
}

Status install_update(std::span<const std::uint8_t> bytes, const std::string& package_name,
                      const std::string& version, const InstallEnvironment& environment) {
  const BinaryKind kind = classify_binary(bytes);
  if (kind == BinaryKind::Unknown) return fail(kInvalidBinaryFormat);
  // A zip cannot run by itself; the file chosen from inside it is checked further down.
  if (kind != BinaryKind::Zip && !runs_on_this_platform(kind)) return fail(kInvalidBinaryFormat);

  auto folder = environment.make_temp_dir(temp_folder_prefix(package_name, version));
  if (!folder) return folder.failure();

  if (kind == BinaryKind::Zip) {
    auto names = unpack_zip(bytes, folder.value());
    if (!names) return names.failure();
    const fs::path chosen = pick_installer(names.value());
    if (chosen.empty()) return fail(kBinaryNotInArchive);
    const fs::path program = folder.value() / chosen;
    auto inner_kind = classify_file(program);
    if (!inner_kind) return inner_kind.failure();
    if (!runs_on_this_platform(inner_kind.value())) return fail(kInvalidBinaryFormat);
    // Unpacked files are created 0600, so the installer has to be made runnable before launch.
    if (::chmod(program.c_str(), 0700) != 0) return fail(path_error(program));
    return start_and_exit(program, environment);
  }

  const fs::path program = folder.value() / installer_file_name(package_name, version);
  if (auto written = write_program(program, bytes); !written) return written.failure();
  return start_and_exit(program, environment);
}

}  // namespace vh::host::updater
