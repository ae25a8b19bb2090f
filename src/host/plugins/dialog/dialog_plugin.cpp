/*
 * Exposes native message and file dialogs to the page as the "dialog" plug-in. Every command runs
 * on the main thread, turns its parsed arguments into dialog options, moves the call's responder
 * into the app's dialog service and answers later. The page's call settles when the dialog's
 * callback resolves that responder. message, ask and confirm share one handler that differs only
 * by button set; open and save share another that differs only by the save flag.
 */
#include "host/plugins/dialog/dialog_plugin.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "host/app.hpp"
#include "host/embedded_scripts.hpp"
#include "host/plugins/dialog/native_dialogs.hpp"
#include "host/webview.hpp"

namespace vh::host {
namespace {

// A missing kind counts as "info". The match ignores case, so "WARNING" gives kWarning, and any
// unknown text also gives kInfo.
MessageKind parse_kind(const std::optional<std::string>& kind) {
  const std::string text = ascii_lower(kind.value_or("info"));
  if (text == "warning") return MessageKind::kWarning;
  if (text == "error") return MessageKind::kError;
  return MessageKind::kInfo;
}

// message, ask and confirm. ask names its buttons yes and no, the others ok and cancel.
struct MessageArgs {
  std::string message;
  std::optional<std::string> title;
  std::optional<std::string> kind;
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
  std::optional<std::string> yes_label;
  std::optional<std::string> no_label;
  static auto fields() {
    return std::tuple{field("message", &MessageArgs::message),
                      field("title", &MessageArgs::title),
                      field("kind", &MessageArgs::kind),
                      field("okLabel", &MessageArgs::ok_label),
                      field("cancelLabel", &MessageArgs::cancel_label),
                      field("yesLabel", &MessageArgs::yes_label),
                      field("noLabel", &MessageArgs::no_label)};
  }
};

struct FilterArgs {
  static constexpr char kName[] = "DialogFilter";
  std::string name;
  std::vector<std::string> extensions;
  static auto fields() {
    return std::tuple{optional_field("name", &FilterArgs::name),
                      optional_field("extensions", &FilterArgs::extensions)};
  }
};

struct FileDialogArgs {
  static constexpr char kName[] = "DialogOptions";
  std::optional<std::string> title;
  bool directory = false;
  bool multiple = false;
  // Starts true, so folder creation is allowed unless the page's options turn it off.
  bool can_create_directories = true;
  std::optional<std::string> default_path;
  std::vector<FilterArgs> filters;
  static auto fields() {
    return std::tuple{
        field("title", &FileDialogArgs::title),
        optional_field("directory", &FileDialogArgs::directory),
        optional_field("multiple", &FileDialogArgs::multiple),
        optional_field("canCreateDirectories", &FileDialogArgs::can_create_directories),
        field("defaultPath", &FileDialogArgs::default_path),
        optional_field("filters", &FileDialogArgs::filters)};
  }
};

// open and save.
struct FileArgs {
  std::optional<FileDialogArgs> options;
  static auto fields() { return std::tuple{field("options", &FileArgs::options)}; }
};

// The answer travels into a GTK callback, which std::function must be able to copy.
std::shared_ptr<Responder> take_responder(Invoke& invoke) {
  // Leaves invoke.responder moved-from, so only the returned shared responder can answer the call
  // after this.
  return std::make_shared<Responder>(std::move(invoke.responder));
}

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }

  std::string page_script() const override { return embedded::plugins_dialog_page_js; }

  void register_commands(CommandSet& commands) override {
    for (const auto buttons :
         {MessageButtons::kOk, MessageButtons::kYesNo, MessageButtons::kOkCancel}) {
      const char* name = buttons == MessageButtons::kOk      ? "message"
                         : buttons == MessageButtons::kYesNo ? "ask"
                                                             : "confirm";
      commands.add<MessageArgs>(
          name, RunOn::kMainThread,
          [buttons](Invoke& call, MessageArgs& args) { return message(call, args, buttons); });
    }
    for (const bool save : {false, true}) {
      commands.add<FileArgs>(
          save ? "save" : "open", RunOn::kMainThread,
          [save](Invoke& call, FileArgs& args) { return file(call, args, save); });
    }
  }

 private:
  static Answer message(Invoke& call, MessageArgs& args, MessageButtons buttons) {
    const bool yes_no = buttons == MessageButtons::kYesNo;
    MessageDialogOptions options;
    options.parent_window = call.webview->window_label();
    options.message = std::move(args.message);
    // Without a title, the dialog is titled with the product name from the config.
    options.title = args.title.value_or(call.app->context().config.product_name);
    options.kind = parse_kind(args.kind);
    // For ask, yesLabel and noLabel fill the accept and reject slots and okLabel and cancelLabel
    // are ignored. For message and confirm it is the other way round.
    options.ok_label = yes_no ? args.yes_label : args.ok_label;
    options.cancel_label = yes_no ? args.no_label : args.cancel_label;
    options.buttons = buttons;
    // message only reports that the dialog closed, so it resolves null whatever was clicked. ask
    // and confirm resolve the boolean choice.
    const bool reports_choice = buttons != MessageButtons::kOk;
    auto reply = take_responder(call);
    call.app->dialogs().show_message_dialog(options, [reply, reports_choice](bool accepted) {
      if (reports_choice) {
        reply->resolve(accepted);
      } else {
        reply->resolve(nullptr);
      }
    });
    // The page's promise stays pending until the dialog callback resolves the shared responder.
    return Answer::later();
  }

  static Answer file(Invoke& call, FileArgs& args, bool save) {
    // Missing options mean all defaults; value_or copies, so args itself is left unchanged.
    const FileDialogArgs given = args.options.value_or(FileDialogArgs{});
    FileDialogOptions options;
    options.parent_window = call.webview->window_label();
    options.save = save;
    options.title = given.title.value_or("");
    // A save dialog never picks folders or several files, whatever the page asked for.
    options.directory = !save && given.directory;
    options.multiple = !save && given.multiple;
    options.can_create_directories = given.can_create_directories;
    options.default_path = given.default_path;
    for (const FilterArgs& filter : given.filters) {
      options.filters.push_back(FileFilter{filter.name, filter.extensions});
    }
    // Captured by value, so the callback decides the shape of the reply without needing options.
    const bool multiple = options.multiple;
    auto reply = take_responder(call);
    call.app->dialogs().show_file_dialog(
        options, [reply, multiple](std::optional<std::vector<std::string>> paths) {
          // Cancel and an empty choice both answer null. With multiple, ["a","b"] is answered as
          // that list; otherwise only the first path, "a", is answered as a string.
          if (!paths || paths->empty()) return reply->resolve(nullptr);
          if (multiple) return reply->resolve(Json(*paths));
          reply->resolve(paths->front());
        });
    return Answer::later();
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() {
  return std::make_unique<DialogPlugin>();
}

}  // namespace vh::host
