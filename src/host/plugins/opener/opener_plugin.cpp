#include "host/plugins/opener/opener_plugin.hpp"

#include <filesystem>
#include <set>

#include "host/embedded_scripts.hpp"
#include "host/plugins/opener/opener_scope.hpp"
#include "host/plugins/plugin_args.hpp"
#include "platform/file_manager.hpp"
#include "platform/process.hpp"

namespace vh::host {
namespace {

// The desktop's opener hands the address or path to the user's chosen program.
constexpr char kOpener[] = "xdg-open";

// The page may not pick the program that opens something: that would let it start any program.
Status refuse_chosen_program(const InvokeBody& body) {
  if (plugins::optional_arg(body, "with")) {
    return fail("opening with a chosen program is not supported on this platform");
  }
  return {};
}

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
    folders.insert(item.has_parent_path() ? item.parent_path().string() : path);
  }
  for (const std::string& folder : folders) {
    if (auto opened = platform::open_in_file_manager(folder); !opened) return opened;
  }
  return {};
}

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }

  std::string page_script() const override { return embedded::plugins_opener_page_js; }

  bool handle(std::string_view command, Invoke& invoke) override {
    Status done;
    if (command == "open_url") {
      done = open_checked(invoke, "url", plugins::opener_url_allowed, "Not allowed to open url ");
    } else if (command == "open_path") {
      done =
          open_checked(invoke, "path", plugins::opener_path_allowed, "Not allowed to open path ");
    } else if (command == "reveal_item_in_dir") {
      done = reveal_items(invoke);
    } else {
      return false;
    }
    if (done) {
      invoke.responder.resolve(nullptr);
    } else {
      invoke.responder.reject(done.error());
    }
    return true;
  }

 private:
  using ScopeTest = bool (*)(const CommandScope&, std::string_view);

  static Status open_checked(Invoke& invoke, const char* key, ScopeTest allowed,
                             const char* refusal) {
    const std::string command = key == std::string_view("url") ? "open_url" : "open_path";
    auto target = take_string_arg(invoke.body, command, key);
    if (!target) return target.failure();
    if (!allowed(invoke.scope, target.value())) return fail(refusal + target.value());
    if (auto refused = refuse_chosen_program(invoke.body); !refused) return refused;
    return platform::spawn_detached(kOpener, {target.value()});
  }

  static Status reveal_items(Invoke& invoke) {
    std::vector<std::string> paths;
    const auto collect = [&](const Json& value) {
      if (value.is_string()) paths.push_back(value.get<std::string>());
      if (value.is_array()) {
        for (const Json& item : value) {
          if (item.is_string()) paths.push_back(item.get<std::string>());
        }
      }
    };
    if (auto path = plugins::optional_arg(invoke.body, "path")) collect(*path);
    if (auto many = plugins::optional_arg(invoke.body, "paths")) collect(*many);
    if (paths.empty()) {
      return fail(
          invalid_args_message("reveal_item_in_dir", "paths", "missing required key paths"));
    }
    return reveal(paths);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() {
  return std::make_unique<OpenerPlugin>();
}

}  // namespace vh::host
