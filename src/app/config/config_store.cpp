#include "app/config/config_store.hpp"

#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include "app/config/json_writer.hpp"
#include "app/config/records_json.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "host/fatal.hpp"
#include "platform/executable_path.hpp"
#include "platform/file_status.hpp"
#include "platform/path_text.hpp"
#include "platform/system_error.hpp"
#include "platform/user_dirs.hpp"
#include "platform/utc_time.hpp"

namespace vh {
namespace {

constexpr char kFolderName[] = "varnholt-installer";
constexpr char kFileName[] = "config.json";
constexpr char kInvalidUtf8[] = "stream did not contain valid UTF-8";
// A file longer than this is not read to judge it at a save: no configuration comes near it
// (some 100 bytes a game), and anything longer is kept aside unread.
constexpr std::size_t kMaxJudgedBytes = 16 * 1024 * 1024;
// Names tried for the kept copy of an unreadable file within one second.
constexpr int kMaxKeptNamesPerSecond = 100;

// Whether the metadata of `path` (links followed) can be read at all.
bool metadata_readable(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found &&
         status.type() != std::filesystem::file_type::none;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8(bytes.value())) return fail(kInvalidUtf8);
  return bytes;
}

// Whether the file at `path` (a regular file, links followed) holds something that the next save
// would lose: text that is not a configuration, or too much to judge. Nothing, only whitespace
// and a configuration hold nothing the save does not write again.
Result<bool> holds_unreadable_data(const std::filesystem::path& path) {
  const auto status = platform::file_status(path, platform::Links::Follow);
  if (!status || status->type != platform::FileType::Regular || status->size == 0) {
    return false;  // nothing to keep; whatever stands there the write itself reports
  }
  auto text = platform::read_file_prefix(path, kMaxJudgedBytes + 1);
  if (!text) return text.failure();
  if (text->size() > kMaxJudgedBytes) return true;
  if (trim(text.value()).empty()) return false;
  return !is_valid_utf8(text.value()) || !parse_app_config(text.value()).ok();
}

// 20261217T085500Z: UTC, and nothing a file name cannot hold.
std::string utc_stamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const std::tm utc = platform::utc_calendar_time(seconds);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return std::string(text, length);
}

// Copies an unreadable config.json aside before a save replaces it, under a name of its own.
Status keep_unreadable_file(const std::filesystem::path& path, const ConfigStoreEnvironment& env) {
  const auto unreadable = holds_unreadable_data(path);
  if (!unreadable) return unreadable.failure();
  if (!unreadable.value()) return {};
  const auto now = env.now ? env.now() : std::chrono::system_clock::now();
  const std::string stem = platform::utf8_of(path.filename()) + ".unreadable-" + utc_stamp(now);
  for (int n = 1; n <= kMaxKeptNamesPerSecond; ++n) {
    // g++ 12 sees a false overlap in std::string copying a one-character literal (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    const std::string suffix = n == 1 ? "" : "-" + std::to_string(n);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    const auto kept_path = path.parent_path() / platform::path_from_utf8(stem + suffix + ".json");
    const auto copied = platform::copy_to_new_file(path, kept_path);
    if (!copied) return copied.failure();
    if (!copied.value()) continue;
    const std::string line =
        "Configuration illisible conservée sous " + quoted_path(kept_path) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return {};
  }
  return fail(platform::already_exists_error_text());
}

}  // namespace

ConfigStoreEnvironment ConfigStoreEnvironment::system() {
  return ConfigStoreEnvironment{platform::user_config_dir, platform::executable_path, {}, {}};
}

std::filesystem::path get_config_path(const ConfigStoreEnvironment& env) {
  const auto base = env.user_config_dir();
  const std::filesystem::path folder = base.value_or(".") / kFolderName;
  if (!metadata_readable(folder)) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  return folder / kFileName;
}

std::string quoted_path(const std::filesystem::path& path) {
  // The JSON string form quotes the path and escapes backslashes, quotes and control characters.
  std::string out;
  append_json_string(out, platform::utf8_of(path));
  return out;
}

void migrate_legacy_config(const std::filesystem::path& config_path,
                           const ConfigStoreEnvironment& env) {
  const auto exe = env.executable_path();
  if (!exe) host::fatal_stop("failed to get exe path", exe.error());
  const std::filesystem::path legacy = exe->parent_path() / kFileName;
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
  if (!text) return text.failure();
  auto parsed = parse_app_config(text.value());
  if (!parsed) return AppConfig{};
  return parsed;
}

Status save_config(const AppConfig& config, const ConfigStoreEnvironment& env) {
  const auto path = get_config_path(env);
  // What the user had is never lost to a save, even when it could not be read as a configuration.
  if (auto kept = keep_unreadable_file(path, env); !kept) return kept;
  return platform::replace_file_atomically(path, write_app_config_pretty(config), env.write_step);
}

}  // namespace vh
