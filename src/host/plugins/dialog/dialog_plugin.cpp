#include "host/plugins/dialog/dialog_plugin.hpp"

#include <algorithm>
#include <cctype>

#include "host/app.hpp"
#include "host/embedded_scripts.hpp"
#include "host/plugins/dialog/native_dialogs.hpp"
#include "host/plugins/plugin_args.hpp"
#include "host/webview.hpp"

namespace vh::host {
namespace {

std::optional<std::string> string_arg(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool bool_arg(const Json& object, const char* key, bool fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

MessageKind parse_kind(const std::optional<std::string>& kind) {
  std::string text = kind.value_or("info");
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(std::tolower(c)); });
  if (text == "warning") return MessageKind::kWarning;
  if (text == "error") return MessageKind::kError;
  return MessageKind::kInfo;
}

std::vector<FileFilter> parse_filters(const Json& options) {
  std::vector<FileFilter> filters;
  const auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return filters;
  for (const Json& entry : *it) {
    if (!entry.is_object()) continue;
    FileFilter filter{string_arg(entry, "name").value_or(""), {}};
    if (const auto extensions = entry.find("extensions");
        extensions != entry.end() && extensions->is_array()) {
      for (const Json& extension : *extensions) {
        if (extension.is_string()) filter.extensions.push_back(extension.get<std::string>());
      }
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// The answer travels into a GTK callback, which std::function must be able to copy.
std::shared_ptr<Responder> take_responder(Invoke& invoke) {
  return std::make_shared<Responder>(std::move(invoke.responder));
}

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }

  std::string page_script() const override { return embedded::plugins_dialog_page_js; }

  bool handle(std::string_view command, Invoke& invoke) override {
    if (command == "message" || command == "ask" || command == "confirm") {
      message(command, invoke);
    } else if (command == "open" || command == "save") {
      file(command == "save", invoke);
    } else {
      return false;
    }
    return true;
  }

 private:
  static void message(std::string_view command, Invoke& invoke) {
    auto text = take_string_arg(invoke.body, command, "message");
    if (!text) return invoke.responder.reject(text.error());
    const Json& args = plugins::args_object(invoke.body);
    MessageDialogOptions options;
    options.parent_window = invoke.webview->window_label();
    options.message = text.value();
    options.title = string_arg(args, "title").value_or(invoke.app->context().config.product_name);
    options.kind = parse_kind(string_arg(args, "kind"));
    options.ok_label = string_arg(args, command == "ask" ? "yesLabel" : "okLabel");
    options.cancel_label = string_arg(args, command == "ask" ? "noLabel" : "cancelLabel");
    options.buttons = command == "ask"       ? MessageButtons::kYesNo
                      : command == "confirm" ? MessageButtons::kOkCancel
                                             : MessageButtons::kOk;
    const bool reports_choice = command != "message";
    auto reply = take_responder(invoke);
    show_message_dialog(options, [reply, reports_choice](bool accepted) {
      if (reports_choice) {
        reply->resolve(accepted);
      } else {
        reply->resolve(nullptr);
      }
    });
  }

  static void file(bool save, Invoke& invoke) {
    const auto given = plugins::optional_arg(invoke.body, "options");
    const Json options_json = given && given->is_object() ? *given : Json::object();
    FileDialogOptions options;
    options.parent_window = invoke.webview->window_label();
    options.save = save;
    options.title = string_arg(options_json, "title").value_or("");
    options.directory = !save && bool_arg(options_json, "directory", false);
    options.multiple = !save && bool_arg(options_json, "multiple", false);
    options.can_create_directories = bool_arg(options_json, "canCreateDirectories", true);
    options.default_path = string_arg(options_json, "defaultPath");
    options.filters = parse_filters(options_json);
    const bool multiple = options.multiple;
    auto reply = take_responder(invoke);
    show_file_dialog(options, [reply, multiple](std::optional<std::vector<std::string>> paths) {
      if (!paths || paths->empty()) return reply->resolve(nullptr);
      if (multiple) return reply->resolve(Json(*paths));
      reply->resolve(paths->front());
    });
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() {
  return std::make_unique<DialogPlugin>();
}

}  // namespace vh::host
