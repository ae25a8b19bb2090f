/*
 * Declares the GTK implementation of the native dialogs; each call returns at once and reports the
 * user's answer later through done.
 */
#pragma once

#include "host/plugins/dialog/native_dialogs.hpp"

namespace vh::host::gtk {

// The native dialogs as GTK builds them.
class GtkDialogs final : public NativeDialogs {
 public:
  void show_message_dialog(const MessageDialogOptions& options,
                           std::function<void(bool)> done) override;
  void show_file_dialog(const FileDialogOptions& options,
                        std::function<void(std::optional<std::vector<std::string>>)> done) override;
};

}  // namespace vh::host::gtk
