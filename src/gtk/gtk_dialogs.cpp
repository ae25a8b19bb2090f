/*
 * Builds GTK message boxes and native file pickers for the dialog interface. Each show call
 * returns at once. The caller's done callback is moved to the heap as signal user data, and
 * free_done deletes it when the connection goes. When the user responds, the handler moves done
 * out, destroys the dialog, then calls done with the answer and swallows any exception. Filters
 * and a default path are applied to file pickers before they are shown.
 */
#include "gtk/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "gtk/toplevel_lookup.hpp"

namespace vh::host::gtk {
namespace {

// Destroy-notify for a signal connection: it deletes the heap-held callback of the matching type.
template <typename Done>
void free_done(gpointer data, GClosure*) {
  delete static_cast<Done*>(data);
}

// Any kind other than warning or error, kInfo included, becomes an information message.
GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::kWarning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::kError:
      return GTK_MESSAGE_ERROR;
    case MessageKind::kInfo:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// GTK's own words for its stock buttons, from its message catalogue ("gtk30", bound by
// gtk_init), so that the buttons speak the desktop's language like every other GTK dialog.
const char* gtk_label(const char* msgid) {
  return g_dgettext("gtk30", msgid);
}

std::string label_or(const std::optional<std::string>& given, const char* gtk_msgid) {
  // A caller's label wins, even an empty one. With no ok_label, the result is GTK's translation of
  // "_OK", whose underscore marks the mnemonic.
  return given ? *given : std::string(gtk_label(gtk_msgid));
}

using MessageDone = std::function<void(bool)>;
using FileDone = std::function<void(std::optional<std::vector<std::string>>)>;

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  // Only OK and Yes count as accepted; Cancel, No and closing the window all give false.
  const bool accepted = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  // Taken out before the widget goes, since destroying it frees the closure data.
  MessageDone done = std::move(*static_cast<MessageDone*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  try {
    done(accepted);
  } catch (...) {
    // No exception may cross back into GTK.
  }
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    // Each name is copied into a std::string before its GLib buffer is freed; the list itself is
    // freed after the loop.
    paths.emplace_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(files);
  return paths;
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::optional<std::vector<std::string>> result;
  // Any response but accept, such as cancel, leaves the result empty, so the caller gets nullopt
  // rather than an empty list.
  if (response == GTK_RESPONSE_ACCEPT) result = chosen_paths(GTK_FILE_CHOOSER(dialog));
  FileDone done = std::move(*static_cast<FileDone*>(data));
  // The dialog is destroyed and unreferenced before done runs; done was moved out first because
  // the unref may free its closure data.
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);  // the reference taken when the dialog was made
  try {
    done(std::move(result));
  } catch (...) {
  }
}

void apply_default_path(GtkFileChooser* chooser, const FileDialogOptions& options) {
  // An absent or empty path sets nothing and leaves GTK's default folder.
  if (!options.default_path || options.default_path->empty()) return;
  const std::filesystem::path path(*options.default_path);
  std::error_code error;
  // The error-code overloads keep these checks from throwing; a failed check counts as false and
  // falls through to the next case.
  if (std::filesystem::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
  } else if (options.save) {
    if (path.has_parent_path())
      gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (std::filesystem::exists(path, error)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  } else if (path.has_parent_path()) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // Each extension becomes a glob, so "png" gives "*.png", while "*" stays as is and matches
      // everything.
      gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

}  // namespace

void GtkDialogs::show_message_dialog(const MessageDialogOptions& options, MessageDone done) {
  GtkWindow* parent = gtk::find_toplevel(options.parent_window);
  // The message goes through a "%s" format, so percent signs in it are shown rather than read as
  // conversions.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(options.kind), GTK_BUTTONS_NONE, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  GtkDialog* box = GTK_DIALOG(dialog);
  // Cancel or No is added before OK or Yes, so the affirmative button comes last.
  switch (options.buttons) {
    case MessageButtons::kOk:
      gtk_dialog_add_button(box, label_or(options.ok_label, "_OK").c_str(), GTK_RESPONSE_OK);
      break;
    case MessageButtons::kOkCancel:
      gtk_dialog_add_button(box, label_or(options.cancel_label, "_Cancel").c_str(),
                            GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(box, label_or(options.ok_label, "_OK").c_str(), GTK_RESPONSE_OK);
      break;
    case MessageButtons::kYesNo:
      gtk_dialog_add_button(box, label_or(options.cancel_label, "_No").c_str(), GTK_RESPONSE_NO);
      gtk_dialog_add_button(box, label_or(options.ok_label, "_Yes").c_str(), GTK_RESPONSE_YES);
      break;
  }
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response),
                        new MessageDone(std::move(done)), free_done<MessageDone>,
                        static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
}

void GtkDialogs::show_file_dialog(const FileDialogOptions& options, FileDone done) {
  // Save takes precedence over directory, so asking for both gives a save dialog.
  const GtkFileChooserAction action = options.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWindow* parent = gtk::find_toplevel(options.parent_window);
  // Without a title of its own the picker is named after its window, not after the program's
  // file name, which is what the window manager shows for an untitled window.
  const char* parent_title = parent ? gtk_window_get_title(parent) : nullptr;
  const char* title = !options.title.empty() ? options.title.c_str() : parent_title;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Multiple selection is turned off for saving even when it is asked for.
  gtk_file_chooser_set_select_multiple(chooser, options.multiple && !options.save);
  // GTK asks before a save replaces an existing file.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, options.can_create_directories);
  apply_default_path(chooser, options);
  add_filters(chooser, options.filters);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_file_response),
                        new FileDone(std::move(done)), free_done<FileDone>,
                        static_cast<GConnectFlags>(0));
  // The call returns at once; on_file_response later destroys and unreferences the picker and
  // calls done.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace vh::host::gtk
