/*
 * Provides the "menu", "tray" and "image" plug-ins, whose commands all fail on this platform. Each
 * UnsupportedPlugin holds a name and a list of command names. register_commands registers every
 * name with a handler that answers with one fixed failure text, such as "tray.set_icon is not
 * supported on this platform".
 */
#include "host/plugins/unsupported/unsupported_plugin.hpp"

#include <initializer_list>
#include <string>

namespace vh::host {
namespace {

class UnsupportedPlugin final : public Plugin {
 public:
  // Only the pointers to the command names are stored. They stay valid because every call site
  // passes string literals, which last for the whole program.
  UnsupportedPlugin(std::string name, std::initializer_list<const char*> commands)
      : name_(std::move(name)), commands_(commands) {}

  std::string_view name() const override { return name_; }

  // Every stored name becomes a command of this plug-in, and each one fails the same way.
  void register_commands(CommandSet& commands) override {
    for (const char* command : commands_) {
      // The text is built once per command, at registration, and is copied into that command's
      // handler.
      std::string text = name_ + "." + command + " is not supported on this platform";
      commands.add<NoArgs>(command, RunOn::kMainThread,
                           [text](Invoke&, NoArgs&) -> Answer { return fail(text); });
    }
  }

 private:
  std::string name_;
  // Pointers to the literals given to the constructor; the plug-in does not own their text.
  std::vector<const char*> commands_;
};

}  // namespace

// Returns the three plug-ins in the order menu, tray, image, and the caller takes ownership of
// them.
std::vector<std::unique_ptr<Plugin>> make_unsupported_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<UnsupportedPlugin>(
      "menu", std::initializer_list<const char*>{"append",
                                                 "create_default",
                                                 "get",
                                                 "insert",
                                                 "is_checked",
                                                 "is_enabled",
                                                 "items",
                                                 "new",
                                                 "popup",
                                                 "prepend",
                                                 "remove",
                                                 "remove_at",
                                                 "set_accelerator",
                                                 "set_as_app_menu",
                                                 "set_as_help_menu_for_nsapp",
                                                 "set_as_window_menu",
                                                 "set_as_windows_menu_for_nsapp",
                                                 "set_checked",
                                                 "set_enabled",
                                                 "set_icon",
                                                 "set_text",
                                                 "text"}));
  plugins.push_back(std::make_unique<UnsupportedPlugin>(
      "tray", std::initializer_list<const char*>{"get_by_id", "new", "remove_by_id", "set_icon",
                                                 "set_icon_as_template", "set_menu",
                                                 "set_show_menu_on_left_click", "set_temp_dir_path",
                                                 "set_title", "set_tooltip", "set_visible"}));
  plugins.push_back(std::make_unique<UnsupportedPlugin>(
      "image",
      std::initializer_list<const char*>{"from_bytes", "from_path", "new", "rgba", "size"}));
  return plugins;
}

}  // namespace vh::host
