#include "host/plugins/path/path_plugin.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "host/app.hpp"
#include "host/plugins/path/path_functions.hpp"
#include "host/plugins/plugin_args.hpp"
#include "platform/executable_path.hpp"

namespace vh::host {
namespace {

using namespace plugins;

// Base folders by number, for page libraries that send a number rather than the name.
constexpr std::string_view kDirectoryNames[] = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template"};

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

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

Result<std::vector<std::string>> string_list(const InvokeBody& body, std::string_view command,
                                             std::string_view key) {
  auto value = take_arg(body, command, key);
  if (!value) return value.failure();
  std::vector<std::string> list;
  if (value->is_array()) {
    for (const Json& item : value.value()) {
      if (!item.is_string()) break;
      list.push_back(item.get<std::string>());
    }
    if (list.size() == value->size()) return list;
  }
  return fail(invalid_args_message(command, key,
                                   invalid_type_message(value.value(), "a sequence of strings")));
}

Result<Json> resolve_directory(const InvokeBody& body, const App& app) {
  auto directory = take_arg(body, "resolve_directory", "directory");
  if (!directory) return directory.failure();
  std::string name;
  if (directory->is_string()) {
    name = directory->get<std::string>();
  } else if (directory->is_number_unsigned() && directory->get<std::size_t>() >= 1 &&
             directory->get<std::size_t>() <= std::size(kDirectoryNames)) {
    name = kDirectoryNames[directory->get<std::size_t>() - 1];
  }
  const auto base = base_directory(name, directory_environment(app));
  if (!base) return fail("unknown path: " + directory->dump());
  const auto sub = optional_arg(body, "path");
  if (sub && sub->is_string() && !sub->get<std::string>().empty()) {
    return Json(join_paths({*base, sub->get<std::string>()}));
  }
  return Json(*base);
}

Result<Json> run(std::string_view command, const InvokeBody& body, const App& app) {
  if (command == "resolve_directory") return resolve_directory(body, app);
  if (command == "resolve" || command == "join") {
    auto parts = string_list(body, command, "paths");
    if (!parts) return parts.failure();
    if (command == "join") return Json(join_paths(parts.value()));
    std::error_code error;
    return Json(resolve_paths(parts.value(), std::filesystem::current_path(error).string()));
  }
  auto path = take_string_arg(body, command, "path");
  if (!path) return path.failure();
  if (command == "normalize") return Json(normalize_path(path.value()));
  if (command == "dirname") return Json(path_dirname(path.value()));
  if (command == "extname") return Json(path_extname(path.value()));
  if (command == "is_absolute") return Json(path_is_absolute(path.value()));
  const auto ext = optional_arg(body, "ext");
  return Json(path_basename(
      path.value(), ext && ext->is_string()
                        ? std::optional<std::string_view>(ext->get_ref<const std::string&>())
                        : std::nullopt));
}

class PathPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }

  bool handle(std::string_view command, Invoke& invoke) override {
    static constexpr std::string_view kCommands[] = {
        "resolve_directory", "resolve", "normalize", "join",
        "dirname",           "extname", "basename",  "is_absolute"};
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
      return false;
    }
    answer(invoke, run(command, invoke.body, *invoke.app));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() {
  return std::make_unique<PathPlugin>();
}

}  // namespace vh::host
