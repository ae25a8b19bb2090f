/*
 * Registers the "path" commands. Each one reads its arguments into a small struct and forwards
 * them to the path text functions. resolve_directory first turns a name or a number into a
 * base-directory name. It then builds a DirectoryEnvironment from the process environment and the
 * app's identifier and asks base_directory for the folder.
 */
#include "host/plugins/path/path_plugin.hpp"

#include <cstdlib>
#include <filesystem>

#include "host/app.hpp"
#include "host/json_text.hpp"
#include "host/plugins/path/path_functions.hpp"
#include "platform/executable_path.hpp"

namespace vh::host {
namespace {

using namespace plugins;

// Base folders by number, for page libraries that send a number rather than the name.
constexpr std::string_view kDirectoryNames[] = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template"};

// An unset variable reads as empty text, which base_directory treats the same as an empty one.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The environment is read anew on each call, so later changes show up. When the executable path is
// unknown, executable_dir stays empty and "Executable" and "Resource" are unknown.
DirectoryEnvironment directory_environment(const App& app) {
  DirectoryEnvironment environment{env("HOME"),
                                   env("XDG_CONFIG_HOME"),
                                   env("XDG_DATA_HOME"),
                                   env("XDG_CACHE_HOME"),
                                   env("XDG_RUNTIME_DIR"),
                                   env("TMPDIR"),
                                   {},
                                   app.context().config.identifier};
  if (auto exe = platform::executable_path())
    environment.executable_dir = exe->parent_path().string();
  return environment;
}

// A base folder by name ("Home") or by its number in kDirectoryNames, from 1.
std::string directory_name(const Json& directory) {
  if (const auto* name = directory.get_ptr<const Json::string_t*>()) return *name;
  // Number 1 is "Audio", 12 is "Temp" and 23 is "Template". Zero, numbers above 23, and values
  // nlohmann doesn't store as unsigned (negative or fractional) give empty text, which no base
  // name matches.
  if (const auto* number = directory.get_ptr<const Json::number_unsigned_t*>()) {
    if (*number >= 1 && *number <= std::size(kDirectoryNames)) {
      return std::string(kDirectoryNames[*number - 1]);
    }
  }
  return {};
}

struct ResolveDirectoryArgs {
  // Kept as raw JSON because it may be either a name or a number.
  Json directory;
  std::optional<std::string> path;
  static auto fields() {
    return std::tuple{field("directory", &ResolveDirectoryArgs::directory),
                      field("path", &ResolveDirectoryArgs::path)};
  }
};

struct PathListArgs {
  std::vector<std::string> paths;
  static auto fields() { return std::tuple{field("paths", &PathListArgs::paths)}; }
};

struct PathArgs {
  std::string path;
  static auto fields() { return std::tuple{field("path", &PathArgs::path)}; }
};

struct BasenameArgs {
  std::string path;
  std::optional<std::string> ext;
  static auto fields() {
    return std::tuple{field("path", &BasenameArgs::path), field("ext", &BasenameArgs::ext)};
  }
};

class PathPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }

  void register_commands(CommandSet& commands) override {
    commands.add<ResolveDirectoryArgs>(
        "resolve_directory", RunOn::kMainThread,
        [](Invoke& call, ResolveDirectoryArgs& args) -> Answer {
          const auto base =
              base_directory(directory_name(args.directory), directory_environment(*call.app));
          // The refusal shows the value as it was sent, in JSON text.
          if (!base) return fail("unknown path: " + to_json_text(args.directory));
          // A non-empty path is joined and normalized; otherwise the base comes back as built.
          if (args.path && !args.path->empty()) return Json(join_paths({*base, *args.path}));
          return Json(*base);
        });
    commands.add<PathListArgs>("join", RunOn::kMainThread, [](Invoke&, PathListArgs& args) {
      return Answer(join_paths(args.paths));
    });
    commands.add<PathListArgs>("resolve", RunOn::kMainThread, [](Invoke&, PathListArgs& args) {
      std::error_code error;
      // When the current folder can't be read, current_path returns an empty path, so the parts
      // are resolved under "/".
      return Answer(resolve_paths(args.paths, std::filesystem::current_path(error).string()));
    });
    // Registers a command whose only argument is "path" and whose answer is the operation's
    // result; is_absolute answers a bool.
    const auto text_command = [&commands](const char* name, auto operation) {
      commands.add<PathArgs>(name, RunOn::kMainThread, [operation](Invoke&, PathArgs& args) {
        return Answer(operation(args.path));
      });
    };
    text_command("normalize", normalize_path);
    text_command("dirname", path_dirname);
    text_command("extname", path_extname);
    text_command("is_absolute", path_is_absolute);
    commands.add<BasenameArgs>("basename", RunOn::kMainThread, [](Invoke&, BasenameArgs& args) {
      // An absent "ext" becomes nullopt; a present one is viewed as a string_view into args, which
      // lives for the whole call.
      return Answer(path_basename(
          args.path, args.ext ? std::optional<std::string_view>(*args.ext) : std::nullopt));
    });
  }
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() {
  return std::make_unique<PathPlugin>();
}

}  // namespace vh::host
