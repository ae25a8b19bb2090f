#include "update/install.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/file_io.hpp"
#include "platform/installer.hpp"
#include "platform/remove_tree.hpp"
#include "platform/system_error.hpp"
#include "platform/temp_dir.hpp"
#include "update/binary_kind.hpp"
#include "update/minisign.hpp"
#include "update/zip_unpack.hpp"

namespace vh::update {
namespace {

namespace fs = std::filesystem;

std::string path_error(const std::string& error, const fs::path& path) {
  return error + " (" + path.string() + ")";
}

std::string path_error(const fs::path& path) {
  return path_error(platform::last_system_error_text(), path);
}

// The installer as a new file at `path`, readable, writable and runnable by the user alone.
Result<fs::path> write_installer(std::span<const std::uint8_t> bytes, const fs::path& path) {
  auto file = platform::create_new_file(path, 0700);
  if (!file) return fail(path_error(file.error(), path));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = platform::write_all(file->get(), text); !written) {
    return fail(path_error(written.error(), path));
  }
  if (file->close() != 0) return fail(path_error(path));
  return path;
}

Result<BinaryKind> classify_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path_error(path));
  std::uint8_t head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return classify_binary(
      std::span<const std::uint8_t>(head, static_cast<std::size_t>(in.gcount())));
}

// The update's working folder. Removed with whatever was unpacked into it when the install stops
// before the installer starts; kept once the installer is handed it, as that runs from there.
class WorkFolder {
 public:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    // The refusal already answers the call; a folder that will not go adds nothing to it.
    if (!kept_) (void)platform::remove_directory_tree(path_.string());
  }

  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

// The installer inside the zip archive, unpacked into `folder` and made runnable.
Result<fs::path> unpack_installer(std::span<const std::uint8_t> bytes, const fs::path& folder) {
  auto names = unpack_zip(bytes, folder);
  if (!names) return names.failure();
  const fs::path chosen = pick_installer(names.value());
  if (chosen.empty()) return fail(kBinaryNotInArchive);
  const fs::path program = folder / chosen;
  auto kind = classify_file(program);
  if (!kind) return kind.failure();
  if (!runs_on_this_platform(kind.value())) return fail(kInvalidBinaryFormat);
  if (auto made = platform::set_permissions(program, 0700); !made) {
    return fail(path_error(made.error(), program));
  }
  return program;
}

Status start_and_exit(const fs::path& program, const InstallEnvironment& environment) {
  const platform::InstallerCommand command =
      platform::installer_command(program, environment.program_args);
  // Like the shell start on Windows, the outcome of the start does not change what follows.
  (void)environment.launch(command.program, command.args);
  environment.exit_process();
  return {};
}

[[noreturn]] void exit_after_installer_start() {
  // The page gets no answer: the program it talks to is being replaced. Leave the lines already
  // written, then end at once without running other threads' clean-up under them.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

InstallEnvironment system_install_environment() {
  InstallEnvironment environment;
  environment.make_temp_dir = [](const std::string& prefix) {
    return platform::make_temp_directory(prefix);
  };
  environment.launch = [](const std::string& program, const std::vector<std::string>& args) {
    return platform::start_installer({program, args});
  };
  environment.exit_process = [] { exit_after_installer_start(); };
  return environment;
}

std::string temp_folder_prefix(const std::string& package_name, const std::string& version) {
  return package_name + "-" + version + "-updater-";
}

std::string installer_file_name(const std::string& package_name, const std::string& version) {
  return package_name + "-" + version + "-installer.exe";
}

fs::path pick_installer(const std::vector<fs::path>& names) {
  for (const fs::path& name : names) {
    const std::string extension = name.extension().string();
    if (extension == ".exe" || extension == ".msi") return name;
  }
  return {};
}

Status install_update(std::span<const std::uint8_t> bytes, const std::string& package_name,
                      const std::string& version, const InstallEnvironment& environment) {
  const BinaryKind kind = classify_binary(bytes);
  if (kind == BinaryKind::Unknown) return fail(kInvalidBinaryFormat);
  if (kind != BinaryKind::Zip && !runs_on_this_platform(kind)) return fail(kInvalidBinaryFormat);

  auto made = environment.make_temp_dir(temp_folder_prefix(package_name, version));
  if (!made) return made.failure();
  WorkFolder folder(std::move(made.value()));

  const Result<fs::path> program =
      kind == BinaryKind::Zip
          ? unpack_installer(bytes, folder.path())
          : write_installer(bytes, folder.path() / installer_file_name(package_name, version));
  if (!program) return program.failure();
  folder.keep();
  return start_and_exit(program.value(), environment);
}

Status verify_and_install_update(std::span<const std::uint8_t> bytes, const Update& update,
                                 std::string_view pubkey_base64, const std::string& package_name,
                                 const InstallEnvironment& environment) {
  if (auto verified = verify_update_signature(bytes, pubkey_base64, update.signature); !verified) {
    return verified.failure();
  }
  return install_update(bytes, package_name, update.version.to_string(), environment);
}

}  // namespace vh::update
