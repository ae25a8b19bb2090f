/*
 * Locates, migrates, reads and writes the program's JSON configuration file in a folder under the
 * user's configuration directory. On the read path, get_config finds the path, creating the folder
 * when needed. If no file exists yet, it copies one lying next to the executable, then reads the
 * file as UTF-8 and parses it. save_config writes the pretty form through an atomic replace. The
 * environment supplies the directory lookups and the write step, so these can be swapped.
 */
#include "lib/config_store.hpp"

#include <cstdio>
#include <string>
#include <system_error>

#include "host/fatal.hpp"
#include "lib/json_writer.hpp"
#include "lib/records_json.hpp"
#include "lib/utf8.hpp"
#include "platform/executable_path.hpp"
#include "platform/user_dirs.hpp"

namespace vh {
namespace {

constexpr char kFolderName[] = "varnholt-installer";
constexpr char kFileName[] = "config.json";
constexpr char kInvalidUtf8[] = "stream did not contain valid UTF-8";

// Whether the metadata of `path` (links followed) can be read at all.
bool metadata_readable(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // An error and a missing file both count as unreadable.
  return !error && status.type() != std::filesystem::file_type::not_found &&
         status.type() != std::filesystem::file_type::none;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8(bytes.value())) return fail(kInvalidUtf8);
  return bytes;
}

}  // namespace

ConfigStoreEnvironment ConfigStoreEnvironment::system() {
  return ConfigStoreEnvironment{platform::user_config_dir, platform::executable_path, {}};
}

std::filesystem::path get_config_path(const ConfigStoreEnvironment& env) {
  const auto base = env.user_config_dir();
  // Without a user configuration directory, the folder is made relative to the working directory.
  const std::filesystem::path folder = base.value_or(".") / kFolderName;
  if (!metadata_readable(folder)) {
    std::error_code ignored;
    // Errors from creating the folder are ignored, and the file path is returned either way.
    std::filesystem::create_directories(folder, ignored);
  }
  return folder / kFileName;
}

std::string quoted_path(const std::filesystem::path& path) {
  // The JSON string form quotes the path and escapes backslashes, quotes and control characters.
  std::string out;
  append_json_string(out, path.native());
  return out;
}

void migrate_legacy_config(const std::filesystem::path& config_path,
                           const ConfigStoreEnvironment& env) {
  const auto exe = env.executable_path();
  // Without an executable path the program stops here.
  if (!exe) host::fatal_stop("failed to get exe path", exe.error());
  const std::filesystem::path legacy = exe->parent_path() / kFileName;
  // Any failure along the migration (no old file, text that is not UTF-8, a failed write) returns
  // quietly, leaving get_config to fall back to defaults.
  if (!metadata_readable(legacy)) return;
  const auto text = read_utf8_file(legacy);
  if (!text) return;
  if (!platform::replace_file_atomically(config_path, text.value(), env.write_step)) return;
  const std::string line =
      "Configuration migrée avec succès vers " + quoted_path(config_path) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

Result<AppConfig> get_config(const ConfigStoreEnvironment& env) {
  const auto path = get_config_path(env);
  if (!metadata_readable(path)) migrate_legacy_config(path, env);
  if (!metadata_readable(path)) return AppConfig{};
  const auto text = read_utf8_file(path);
  // A read error fails the call, but text that does not parse yields the default configuration.
  if (!text) return text.failure();
  auto parsed = parse_app_config(text.value());
  if (!parsed) return AppConfig{};
  return parsed;
}

Status save_config(const AppConfig& config, const ConfigStoreEnvironment& env) {
  const auto path = get_config_path(env);
  return platform::replace_file_atomically(path, write_app_config_pretty(config), env.write_step);
}

}  // namespace vh
