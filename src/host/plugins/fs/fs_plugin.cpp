/*
 * Serves the page's file-system commands. exists, stat, read_dir, read_file, read_text_file and
 * read_text_file_lines each take one path, check it against the call's scope with path_in_scope
 * and run on a worker thread; mkdir gets the same check along with its own options. Reading by
 * lines is split over two commands: read_text_file_lines opens the file and stores a LineReader in
 * the webview's resources, and read_text_file_lines_next reads one line per call and closes the
 * resource once the file has ended. Text answers pass through lossy_utf8, so invalid bytes never
 * fail the JSON.
 */
#include "host/plugins/fs/fs_plugin.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/lossy_utf8.hpp"
#include "host/app.hpp"
#include "host/plugins/fs/path_scope.hpp"
#include "host/webview.hpp"
#include "platform/file_status.hpp"
#include "platform/system_error.hpp"

namespace vh::host {
namespace {

namespace fs = std::filesystem;

// Turns a std::filesystem error code into the platform's message text for that code.
std::string error_text(const std::error_code& error) {
  return platform::system_error_text(error.value());
}

// Text for the page: bytes that are not UTF-8 become replacement characters rather than
// failing the whole answer.
std::string json_text(const std::string& text) {
  return Json(lossy_utf8(text)).dump();
}

Result<Json> stat_path(const std::string& path) {
  // Looks at the link itself first, so isSymlink is true even when the link's target is missing.
  const auto link_info = platform::file_status(path, platform::Links::DoNotFollow);
  if (!link_info) return link_info.failure();
  const bool is_link = link_info->type == platform::FileType::Symlink;
  auto followed = platform::file_status(path, platform::Links::Follow);
  // Fails only when the path itself cannot be read; a link whose target cannot be reached falls
  // back to the link's own status.
  if (!followed && !is_link) return followed.failure();
  // A dangling link describes itself.
  const platform::FileStatus& info = followed ? followed.value() : link_info.value();
  return Json{{"isFile", info.type == platform::FileType::Regular},
              {"isDirectory", info.type == platform::FileType::Directory},
              {"isSymlink", is_link},
              {"size", info.size},
              {"mtime", info.modified_ms},
              {"atime", info.accessed_ms},
              {"birthtime", nullptr},
              {"readonly", !info.owner_can_write},
              {"fileAttributes", nullptr},
              {"dev", info.device},
              {"ino", info.inode},
              {"mode", info.mode},
              {"nlink", info.link_count},
              {"uid", info.user},
              {"gid", info.group},
              {"rdev", info.special_device},
              {"blksize", info.block_size},
              {"blocks", info.blocks}};
}

Result<std::string> read_whole(const std::string& path) {
  // Binary mode keeps every byte as it is, CR LF pairs included, for both read_file and
  // read_text_file.
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(platform::last_system_error_text());
  // Reads to the end of the file into one string, so the whole file is held in memory.
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Reaching the end is the normal stop; only a bad stream makes the read fail.
  if (file.bad()) return fail(platform::last_system_error_text());
  return bytes;
}

Result<Json> read_dir(const std::string& path) {
  std::error_code error;
  // The error_code overloads do not throw, and a missing or unreadable directory fails the whole
  // answer with the platform's text.
  fs::directory_iterator entries(path, error);
  if (error) return fail(error_text(error));
  Json list = Json::array();
  // Entries come in whatever order the file system gives them, and "." and ".." are never listed.
  for (const fs::directory_entry& entry : entries) {
    // An error on one entry does not stop the listing: a query that fails gives false, and the
    // entry is still listed.
    const auto status = entry.symlink_status(error);
    // isDirectory and isFile follow links while isSymlink uses the link's own status, so a link to
    // a directory has both isDirectory and isSymlink true.
    list.push_back({{"name", entry.path().filename().string()},
                    {"isDirectory", entry.is_directory(error)},
                    {"isFile", entry.is_regular_file(error)},
                    {"isSymlink", fs::is_symlink(status)}});
  }
  return list;
}

// recursive may be left out and then means false; mode, when given, is applied after the directory
// is created.
struct MkdirOptions {
  static constexpr char kName[] = "MkdirOptions";
  bool recursive = false;
  std::optional<std::uint32_t> mode;
  static auto fields() {
    return std::tuple{optional_field("recursive", &MkdirOptions::recursive),
                      field("mode", &MkdirOptions::mode)};
  }
};

Result<Json> make_dir(const std::string& path, const MkdirOptions& options) {
  std::error_code error;
  if (options.recursive) {
    // create_directories reports no error when the directory already exists, so a recursive mkdir
    // of an existing path answers null.
    fs::create_directories(path, error);
  } else if (!fs::create_directory(path, error) && !error) {
    error = std::make_error_code(std::errc::file_exists);
  }
  if (error) return fail(error_text(error));
  if (options.mode) {
    // Only the permission, set-id and sticky bits are kept, e.g. 0100755 becomes 0755; the bits
    // are set as given, and only the final directory gets them, not parents created on the way.
    fs::permissions(path, static_cast<fs::perms>(*options.mode & 07777), error);
    if (error) return fail(error_text(error));
  }
  return Json(nullptr);
}

// A file read a line at a time by read_text_file_lines_next.
struct LineReader {
  std::mutex mutex;
  std::ifstream file;
};

struct PathArgs {
  std::string path;
  static auto fields() { return std::tuple{field("path", &PathArgs::path)}; }
};

struct MkdirArgs {
  std::string path;
  std::optional<MkdirOptions> options;
  static auto fields() {
    return std::tuple{field("path", &MkdirArgs::path), field("options", &MkdirArgs::options)};
  }
};

// Each path command and mkdir pass through this before touching the disk, and the failure names
// the refused path.
Status check_scope(const Invoke& call, const std::string& path) {
  if (!plugins::path_in_scope(call.scope, path)) return fail("forbidden path: " + path);
  return {};
}

// The next line without its line break, or null once the file has ended.
Answer next_line(Invoke& call, const RidArgs& args) {
  auto reader = call.webview->resources().get<LineReader>(args.rid);
  // An id with no LineReader behind it fails the call, and the message names the id.
  if (!reader) return fail("resource id " + std::to_string(args.rid) + " is invalid");
  std::string line;
  {
    std::lock_guard lock(reader->mutex);
    // At end of file the resource is closed while the lock is held, so the first call past the end
    // answers null and a later call with the same id finds no reader.
    if (!std::getline(reader->file, line)) {
      call.webview->resources().close(args.rid);
      return Json(nullptr);
    }
  }
  // Lines are split at "\n" only, and a trailing "\r" is dropped so CR LF files give the same
  // lines, e.g. "a\r\n" reads as "a".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Answer::json_text(json_text(line));
}

class FsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }

  // File-system work may be slow (network mounts, large files): off the main thread.
  void register_commands(CommandSet& commands) override {
    // Wraps a plain function in a worker command that applies the scope check first, so every path
    // command gets the same guard.
    const auto path_command = [&commands](const char* name,
                                          Answer (*body)(Invoke&, const std::string&)) {
      commands.add<PathArgs>(name, RunOn::kWorker, [body](Invoke& call, PathArgs& args) -> Answer {
        if (auto allowed = check_scope(call, args.path); !allowed) return allowed;
        return body(call, args.path);
      });
    };
    path_command("exists", [](Invoke&, const std::string& path) {
      std::error_code error;
      // symlink_status does not follow links, so a dangling link still exists, and a path whose
      // status cannot be read gives false rather than an error.
      return Answer(Json(fs::exists(fs::symlink_status(path, error))));
    });
    path_command("stat", [](Invoke&, const std::string& path) { return Answer(stat_path(path)); });
    path_command("read_dir",
                 [](Invoke&, const std::string& path) { return Answer(read_dir(path)); });
    path_command("read_file", [](Invoke&, const std::string& path) -> Answer {
      auto bytes = read_whole(path);
      if (!bytes) return bytes.failure();
      // The bytes go to the page as a JSON array of numbers, one per byte.
      return Json(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    });
    path_command("read_text_file", [](Invoke&, const std::string& path) -> Answer {
      auto bytes = read_whole(path);
      if (!bytes) return bytes.failure();
      return Answer::json_text(json_text(bytes.value()));
    });
    // The file is opened here on a worker thread, and the answered id is what the page passes to
    // read_text_file_lines_next.
    path_command("read_text_file_lines", [](Invoke& call, const std::string& path) -> Answer {
      auto reader = std::make_shared<LineReader>();
      reader->file.open(path, std::ios::binary);
      if (!reader->file) return fail(platform::last_system_error_text());
      return Json(call.webview->resources().add(reader));
    });
    commands.add<MkdirArgs>("mkdir", RunOn::kWorker, [](Invoke& call, MkdirArgs& args) -> Answer {
      if (auto allowed = check_scope(call, args.path); !allowed) return allowed;
      // Absent options mean a non-recursive mkdir that sets no mode.
      return make_dir(args.path, args.options.value_or(MkdirOptions{}));
    });
    // Runs on the main thread with no scope check of its own; the path was checked when the reader
    // was opened.
    commands.add<RidArgs>("read_text_file_lines_next", RunOn::kMainThread, next_line);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() {
  return std::make_unique<FsPlugin>();
}

}  // namespace vh::host
