#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vh::host {

enum class MessageKind { kInfo, kWarning, kError };
enum class MessageButtons { kOk, kOkCancel, kYesNo };

struct MessageDialogOptions {
  std::string parent_window;  // label of the window the dialog belongs to
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::kInfo;
  MessageButtons buttons = MessageButtons::kOk;
  std::optional<std::string> ok_label;      // the accepting button's text, when given
  std::optional<std::string> cancel_label;  // the refusing button's text, when given
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct FileDialogOptions {
  std::string parent_window;
  std::string title;
  bool save = false;
  bool directory = false;
  bool multiple = false;
  bool can_create_directories = true;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

// Native dialogs, shown without blocking: each returns at once and calls `done` on the main
// thread when the user has answered. The desktop implements them (App::dialogs). Main thread.
class NativeDialogs {
 public:
  virtual ~NativeDialogs() = default;

  // `done(true)` when the accepting button was pressed, false for any other way of closing.
  virtual void show_message_dialog(const MessageDialogOptions& options,
                                   std::function<void(bool)> done) = 0;

  // `done` gets the chosen paths, or nothing when the dialog was cancelled.
  virtual void show_file_dialog(
      const FileDialogOptions& options,
      std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
};

}  // namespace vh::host
