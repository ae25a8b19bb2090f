/*
 * Registers the "opener" commands. open_url and open_path check the target against the call's
 * scope and then hand it to xdg-open as a detached process. reveal_item_in_dir shows the folders
 * that contain the given paths in the file manager. The URL and path commands share OpenArgs and
 * open_checked and differ only in the argument name, the scope test and the refusal text. Every
 * command runs on the main thread.
 */
#include "host/plugins/opener/opener_plugin.hpp"

#include <filesystem>
#include <set>

#include "host/embedded_scripts.hpp"
#include "host/plugins/opener/opener_scope.hpp"
#include "platform/file_manager.hpp"
#include "platform/process.hpp"

namespace vh::host {
namespace {

// The desktop's opener hands the address or path to the user's chosen program.
constexpr char kOpener[] = "xdg-open";

// open_url {url, with?} and open_path {path, with?}. The page may not pick the program that
// opens something: that would let it start any program.
struct OpenArgs {
  // The address or the path, read from "url" or from "path" depending on the derived struct.
  std::string target;
  // Only its presence matters: any value makes the call fail once the scope test has passed.
  std::optional<Json> with;
};

struct OpenUrlArgs : OpenArgs {
  static auto fields() {
    return std::tuple{field("url", &OpenUrlArgs::target), field("with", &OpenUrlArgs::with)};
  }
};

struct OpenPathArgs : OpenArgs {
  static auto fields() {
    return std::tuple{field("path", &OpenPathArgs::target), field("with", &OpenPathArgs::with)};
  }
};

// One path, or a list of them.
Result<std::vector<std::string>> read_paths(const Json& value) {
  // A single string is wrapped as a one-element array, so both forms go through the same list
  // reader.
  if (value.is_string()) return ArgReader<std::vector<std::string>>::read(Json::array({value}));
  return ArgReader<std::vector<std::string>>::read(value);
}

// reveal_item_in_dir {paths} or, from older page libraries, {path}.
struct RevealArgs {
  // Either key may be present. The command puts the "path" entries before the "paths" entries.
  std::optional<std::vector<std::string>> path;
  std::optional<std::vector<std::string>> paths;
  static auto fields() {
    return std::tuple{field("path", &RevealArgs::path, read_paths),
                      field("paths", &RevealArgs::paths, read_paths)};
  }
};

// Every path is checked before any folder is opened, so one bad path opens nothing. symlink_status
// makes a symlink count as existing even when its target is gone.
Status reveal(const std::vector<std::string>& paths) {
  // The file manager is asked to show each distinct containing folder once.
  std::set<std::string> folders;
  for (const std::string& path : paths) {
    const std::filesystem::path item(path);
    if (!item.is_absolute()) return fail("path must be absolute: " + path);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(item, error))) {
      return fail("path does not exist: " + path);
    }
    // A path with no parent part, such as "/", is opened itself.
    folders.insert(item.has_parent_path() ? item.parent_path().string() : path);
  }
  // The set drops repeats and orders the folders, so "/a/x" and "/a/y" open "/a" once. Opening
  // stops at the first failure, and the folders before it stay shown.
  for (const std::string& folder : folders) {
    if (auto opened = platform::open_in_file_manager(folder); !opened) return opened;
  }
  return {};
}

using ScopeTest = bool (*)(const CommandScope&, std::string_view);

Status open_checked(const Invoke& call, const OpenArgs& args, ScopeTest allowed,
                    const char* refusal) {
  // The scope test runs first, so an out-of-scope target is refused with the refusal text followed
  // by the target, even when "with" is set.
  if (!allowed(call.scope, args.target)) return fail(refusal + args.target);
  if (args.with) return fail("opening with a chosen program is not supported on this platform");
  return platform::spawn_detached(kOpener, {args.target});
}

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }

  std::string page_script() const override { return embedded::plugins_opener_page_js; }

  void register_commands(CommandSet& commands) override {
    commands.add<OpenUrlArgs>("open_url", RunOn::kMainThread, [](Invoke& call, OpenUrlArgs& args) {
      return Answer(
          open_checked(call, args, plugins::opener_url_allowed, "Not allowed to open url "));
    });
    commands.add<OpenPathArgs>(
        "open_path", RunOn::kMainThread, [](Invoke& call, OpenPathArgs& args) {
          return Answer(
              open_checked(call, args, plugins::opener_path_allowed, "Not allowed to open path "));
        });
    commands.add<RevealArgs>(
        "reveal_item_in_dir", RunOn::kMainThread, [](Invoke&, RevealArgs& args) -> Answer {
          std::vector<std::string> paths = args.path.value_or(std::vector<std::string>{});
          if (args.paths) {
            paths.insert(paths.end(), args.paths->begin(), args.paths->end());
          }
          // This error comes when neither key is given or both lists are empty; it names the
          // "paths" key.
          if (paths.empty()) {
            return fail(missing_key_message("reveal_item_in_dir", "paths"));
          }
          return reveal(paths);
        });
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() {
  return std::make_unique<OpenerPlugin>();
}

}  // namespace vh::host
