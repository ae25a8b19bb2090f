#include "host/plugins/fs/fs_plugin.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "host/app.hpp"
#include "host/plugins/fs/path_scope.hpp"
#include "host/plugins/plugin_args.hpp"
#include "host/webview.hpp"
#include "platform/system_error.hpp"

namespace vh::host {
namespace {

namespace fs = std::filesystem;

std::string error_text(const std::error_code& error) {
  return platform::system_error_text(error.value());
}

// Text for the page: bytes that are not UTF-8 become replacement characters rather than
// failing the whole answer.
std::string json_text(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json times(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

Result<Json> stat_path(const std::string& path) {
  struct stat info {};
  struct stat link_info {};
  if (::lstat(path.c_str(), &link_info) != 0) return fail(platform::last_system_error_text());
  const bool is_link = S_ISLNK(link_info.st_mode);
  if (::stat(path.c_str(), &info) != 0) {
    if (!is_link) return fail(platform::last_system_error_text());
    info = link_info;  // a dangling link describes itself
  }
  return Json{{"isFile", S_ISREG(info.st_mode)},
              {"isDirectory", S_ISDIR(info.st_mode)},
              {"isSymlink", is_link},
              {"size", static_cast<std::uint64_t>(info.st_size)},
              {"mtime", times(info.st_mtim)},
              {"atime", times(info.st_atim)},
              {"birthtime", nullptr},
              {"readonly", (info.st_mode & S_IWUSR) == 0},
              {"fileAttributes", nullptr},
              {"dev", static_cast<std::uint64_t>(info.st_dev)},
              {"ino", static_cast<std::uint64_t>(info.st_ino)},
              {"mode", static_cast<std::uint32_t>(info.st_mode)},
              {"nlink", static_cast<std::uint64_t>(info.st_nlink)},
              {"uid", info.st_uid},
              {"gid", info.st_gid},
              {"rdev", static_cast<std::uint64_t>(info.st_rdev)},
              {"blksize", static_cast<std::uint64_t>(info.st_blksize)},
              {"blocks", static_cast<std::uint64_t>(info.st_blocks)}};
}

Result<std::string> read_whole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(platform::last_system_error_text());
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return fail(platform::last_system_error_text());
  return bytes;
}

Result<Json> read_dir(const std::string& path) {
  std::error_code error;
  fs::directory_iterator entries(path, error);
  if (error) return fail(error_text(error));
  Json list = Json::array();
  for (const fs::directory_entry& entry : entries) {
    const auto status = entry.symlink_status(error);
    list.push_back({{"name", entry.path().filename().string()},
                    {"isDirectory", entry.is_directory(error)},
                    {"isFile", entry.is_regular_file(error)},
                    {"isSymlink", fs::is_symlink(status)}});
  }
  return list;
}

Result<Json> make_dir(const std::string& path, const Json& options) {
  const bool recursive = options.is_object() && options.value("recursive", false);
  std::error_code error;
  if (recursive) {
    fs::create_directories(path, error);
  } else if (!fs::create_directory(path, error) && !error) {
    error = std::make_error_code(std::errc::file_exists);
  }
  if (error) return fail(error_text(error));
  if (options.is_object() && options.contains("mode") && options["mode"].is_number_unsigned()) {
    fs::permissions(path, static_cast<fs::perms>(options["mode"].get<unsigned>() & 07777), error);
    if (error) return fail(error_text(error));
  }
  return Json(nullptr);
}

// A file read a line at a time by read_text_file_lines_next.
struct LineReader {
  std::mutex mutex;
  std::ifstream file;
};

class FsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }

  bool handle(std::string_view command, Invoke& invoke) override {
    static constexpr std::string_view kPathCommands[] = {
        "exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "stat",   "mkdir"};
    if (command == "read_text_file_lines_next") {
      next_line(invoke);
      return true;
    }
    if (std::find(std::begin(kPathCommands), std::end(kPathCommands), command) ==
        std::end(kPathCommands)) {
      return false;
    }
    auto path = take_string_arg(invoke.body, command, "path");
    if (!path) {
      invoke.responder.reject(path.error());
      return true;
    }
    if (!plugins::path_in_scope(invoke.scope, path.value())) {
      invoke.responder.reject("forbidden path: " + path.value());
      return true;
    }
    // File-system work may be slow (network mounts, large files): off the main thread.
    auto shared = std::make_shared<Invoke>(std::move(invoke));
    shared->app->runtime().spawn([shared, command = std::string(command), path = path.value()] {
      run(command, path, *shared);
    });
    return true;
  }

 private:
  static void run(const std::string& command, const std::string& path, Invoke& invoke) {
    if (command == "exists") {
      std::error_code error;
      const bool exists = fs::exists(fs::symlink_status(path, error));
      return invoke.responder.resolve(exists);
    }
    if (command == "stat") return plugins::answer(invoke, stat_path(path));
    if (command == "read_dir") return plugins::answer(invoke, read_dir(path));
    if (command == "mkdir") {
      return plugins::answer(
          invoke,
          make_dir(path, plugins::optional_arg(invoke.body, "options").value_or(Json::object())));
    }
    if (command == "read_text_file_lines") {
      auto reader = std::make_shared<LineReader>();
      reader->file.open(path, std::ios::binary);
      if (!reader->file) return invoke.responder.reject(platform::last_system_error_text());
      return invoke.responder.resolve(invoke.webview->resources().add(reader));
    }
    auto bytes = read_whole(path);
    if (!bytes) return invoke.responder.reject(bytes.error());
    if (command == "read_text_file")
      return invoke.responder.resolve_json_text(json_text(bytes.value()));
    invoke.responder.resolve(Json(std::vector<std::uint8_t>(bytes->begin(), bytes->end())));
  }

  // The next line without its line break, or null once the file has ended.
  static void next_line(Invoke& invoke) {
    auto rid = plugins::take_rid_arg(invoke.body, "read_text_file_lines_next");
    if (!rid) return invoke.responder.reject(rid.error());
    auto reader = invoke.webview->resources().get<LineReader>(rid.value());
    if (!reader)
      return invoke.responder.reject("resource id " + std::to_string(rid.value()) + " is invalid");
    std::string line;
    {
      std::lock_guard lock(reader->mutex);
      if (!std::getline(reader->file, line)) {
        invoke.webview->resources().close(rid.value());
        return invoke.responder.resolve(nullptr);
      }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    invoke.responder.resolve_json_text(json_text(line));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() {
  return std::make_unique<FsPlugin>();
}

}  // namespace vh::host
