#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vh::host {

// Native dialogs, shown without blocking: each returns at once and calls `done` on the main
// thread when the user has answered. Implemented over GTK in gtk/native_dialogs.cpp. Main thread.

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

// `done(true)` when the accepting button was pressed, false for any other way of closing.
void show_message_dialog(const MessageDialogOptions& options, std::function<void(bool)> done);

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

// `done` gets the chosen paths, or nothing when the dialog was cancelled.
void show_file_dialog(const FileDialogOptions& options,
                      std::function<void(std::optional<std::vector<std::string>>)> done);

}  // namespace vh::host
