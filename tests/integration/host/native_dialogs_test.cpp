// The native dialogs as GTK builds them, on a real display (run by run_under_xvfb.py): their
// buttons speak the desktop's language through GTK's own catalogue, answers map to true and
// false, and the folder picker is named after its window. The language comes from LANGUAGE,
// which the test command sets; no French locale needs to be built for GTK to find its words.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gtk/gtk_dialogs.hpp"

namespace vh::host {
namespace {

// 77 is the exit code that test runners such as Meson and Automake report as skipped.
constexpr int kSkip = 77;

bool french() {
  const char* language = std::getenv("LANGUAGE");
  // Only the prefix counts: "fr_FR:en" is French, and "en:fr" is not.
  return language != nullptr && std::string(language).rfind("fr", 0) == 0;
}

// Every visible top-level window of a kind, newest last.
template <typename Check>
std::vector<GtkWindow*> toplevels(Check is_kind) {
  std::vector<GtkWindow*> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (is_kind(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found.push_back(GTK_WINDOW(item->data));
    }
  }
  // g_list_free frees the list only. The windows in it hold no extra reference.
  g_list_free(windows);
  return found;
}

// Runs the main loop until `done` holds, within a generous bound.
template <typename Done>
bool spin_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // g_main_context_iteration with FALSE never blocks, so this busy-polls. The deadline is checked
  // before each iteration, and false comes back once it has passed.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

GtkMessageDialog* the_message_dialog() {
  const auto found = toplevels([](gpointer w) { return GTK_IS_MESSAGE_DIALOG(w); });
  // Zero or several message dialogs both give nullptr, so a dialog left over from another case
  // also fails the test.
  return found.size() == 1 ? GTK_MESSAGE_DIALOG(found.front()) : nullptr;
}

std::string button_label(GtkDialog* dialog, GtkResponseType response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  if (button == nullptr || !GTK_IS_BUTTON(button)) return "<none>";
  return gtk_button_get_label(GTK_BUTTON(button));
}

struct ButtonsCase {
  const char* name;
  MessageButtons buttons;
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
  // (response, label) in the French and in the untranslated desktop.
  std::vector<std::pair<GtkResponseType, std::string>> french;
  std::vector<std::pair<GtkResponseType, std::string>> untranslated;
  GtkResponseType press;
  bool answer;
};

void PrintTo(const ButtonsCase& c, std::ostream* out) {
  *out << c.name;
}

class MessageDialogButtons : public ::testing::TestWithParam<ButtonsCase> {};

TEST_P(MessageDialogButtons, SpeakTheDesktopsLanguageAndAnswer) {
  const ButtonsCase& c = GetParam();
  // g_dgettext returns the msgid unchanged when no translation is found, so an untranslated "_Yes"
  // means the French catalogue is missing. The case is then skipped instead of failed.
  if (french() && std::string(g_dgettext("gtk30", "_Yes")) == "_Yes") {
    GTEST_SKIP() << "GTK's French catalogue (gtk30.mo) is not installed";
  }
  MessageDialogOptions options;
  options.title = "Désinstallation";
  options.message = "Voulez-vous vraiment désinstaller Alpha Quest ?";
  options.kind = MessageKind::kWarning;
  options.buttons = c.buttons;
  options.ok_label = c.ok_label;
  options.cancel_label = c.cancel_label;
  std::optional<bool> answer;
  gtk::GtkDialogs().show_message_dialog(options, [&answer](bool accepted) { answer = accepted; });

  // The dialog is looked up right after the call, so it must already be shown when
  // show_message_dialog returns.
  GtkMessageDialog* dialog = the_message_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Désinstallation");
  // ask_closed has empty tables, so for it only the title and the answer on closing are checked.
  for (const auto& [response, label] : french() ? c.french : c.untranslated) {
    EXPECT_EQ(button_label(GTK_DIALOG(dialog), response), label) << "response " << response;
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    // The underscore marks the access key, as in every GTK dialog; it is not shown.
    if (button != nullptr) {
      EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(button)));
    }
  }
  if (c.press == GTK_RESPONSE_DELETE_EVENT) {
    // Closing has no button of its own, so the response is sent directly, as closing the window
    // does.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  } else {
    // Clicking goes through the button's own response wiring, not only the dialog's response
    // signal.
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), c.press)));
  }
  // The callback may run only once the main loop turns, so the loop is spun until it has answered.
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, c.answer);
  // After answering, the dialog must also leave the visible toplevels.
  EXPECT_TRUE(spin_until([] { return the_message_dialog() == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, MessageDialogButtons,
    ::testing::Values(ButtonsCase{"ask_yes",
                                  MessageButtons::kYesNo,
                                  std::nullopt,
                                  std::nullopt,
                                  {{GTK_RESPONSE_NO, "_Non"}, {GTK_RESPONSE_YES, "_Oui"}},
                                  {{GTK_RESPONSE_NO, "_No"}, {GTK_RESPONSE_YES, "_Yes"}},
                                  GTK_RESPONSE_YES,
                                  true},
                      ButtonsCase{"ask_no",
                                  MessageButtons::kYesNo,
                                  std::nullopt,
                                  std::nullopt,
                                  {{GTK_RESPONSE_NO, "_Non"}, {GTK_RESPONSE_YES, "_Oui"}},
                                  {{GTK_RESPONSE_NO, "_No"}, {GTK_RESPONSE_YES, "_Yes"}},
                                  GTK_RESPONSE_NO,
                                  false},
                      ButtonsCase{"ask_closed",
                                  MessageButtons::kYesNo,
                                  std::nullopt,
                                  std::nullopt,
                                  {},
                                  {},
                                  GTK_RESPONSE_DELETE_EVENT,
                                  false},
                      ButtonsCase{"message_ok",
                                  MessageButtons::kOk,
                                  std::nullopt,
                                  std::nullopt,
                                  {{GTK_RESPONSE_OK, "_Valider"}, {GTK_RESPONSE_CANCEL, "<none>"}},
                                  {{GTK_RESPONSE_OK, "_OK"}, {GTK_RESPONSE_CANCEL, "<none>"}},
                                  GTK_RESPONSE_OK,
                                  true},
                      ButtonsCase{
                          "confirm_cancel",
                          MessageButtons::kOkCancel,
                          std::nullopt,
                          std::nullopt,
                          {{GTK_RESPONSE_CANCEL, "A_nnuler"}, {GTK_RESPONSE_OK, "_Valider"}},
                          {{GTK_RESPONSE_CANCEL, "_Cancel"}, {GTK_RESPONSE_OK, "_OK"}},
                          GTK_RESPONSE_CANCEL,
                          false},
                      // Labels the page gives are shown as given, whatever the language.
                      ButtonsCase{"ask_own_labels",
                                  MessageButtons::kYesNo,
                                  std::string("Désinstaller"),
                                  std::string("Garder"),
                                  {{GTK_RESPONSE_NO, "Garder"}, {GTK_RESPONSE_YES, "Désinstaller"}},
                                  {{GTK_RESPONSE_NO, "Garder"}, {GTK_RESPONSE_YES, "Désinstaller"}},
                                  GTK_RESPONSE_YES,
                                  true}),
    [](const ::testing::TestParamInfo<ButtonsCase>& info) { return std::string(info.param.name); });

GtkWindow* the_folder_picker() {
  const auto found = toplevels([](gpointer w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
  return found.size() == 1 ? found.front() : nullptr;
}

class FolderPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The role "main" is the name the picker options give as parent_window. The test then checks
    // that the picker is transient for this window.
    gtk_window_set_role(GTK_WINDOW(window_), "main");
    gtk_window_set_title(GTK_WINDOW(window_), "Varnholt Installer");
    gtk_widget_show(window_);
  }
  void TearDown() override { gtk_widget_destroy(window_); }

  // Opens the picker, returns its title, and cancels it.
  std::string title_of_picker(const std::string& title) {
    FileDialogOptions options;
    options.parent_window = "main";
    options.directory = true;
    options.title = title;
    bool answered = false;
    // chosen starts holding a value, so the later check for nullopt can pass only if the callback
    // cleared it.
    std::optional<std::vector<std::string>> chosen{std::vector<std::string>{"not answered"}};
    gtk::GtkDialogs().show_file_dialog(options, [&](std::optional<std::vector<std::string>> paths) {
      answered = true;
      chosen = std::move(paths);
    });
    GtkWindow* picker = nullptr;
    // The assignment inside the lambda keeps the picker that was found for use after the spin.
    EXPECT_TRUE(spin_until([&] { return (picker = the_folder_picker()) != nullptr; }));
    // Returning here avoids using a null picker. The EXPECT above has already recorded the
    // failure.
    if (picker == nullptr) return "<no picker>";
    const char* shown = gtk_window_get_title(picker);
    std::string result = shown ? shown : "<untitled>";
    EXPECT_EQ(gtk_window_get_transient_for(picker), GTK_WINDOW(window_));
    gtk_dialog_response(GTK_DIALOG(picker), GTK_RESPONSE_CANCEL);
    EXPECT_TRUE(spin_until([&] { return answered; }));
    EXPECT_EQ(chosen, std::nullopt);
    // The picker must be gone before the fixture destroys its parent window.
    EXPECT_TRUE(spin_until([] { return the_folder_picker() == nullptr; }));
    return result;
  }

  GtkWidget* window_ = nullptr;
};

TEST_F(FolderPicker, WithoutATitleIsNamedAfterItsWindow) {
  // An empty title makes the picker take the title of its parent window.
  EXPECT_EQ(title_of_picker(""), "Varnholt Installer");
}

TEST_F(FolderPicker, KeepsTheTitleItIsGiven) {
  EXPECT_EQ(title_of_picker("Choisir un dossier"), "Choisir un dossier");
}

}  // namespace
}  // namespace vh::host

int main(int argc, char** argv) {
  // gtk_init_check fails without a display. The binary then reports a skip before gtest is even
  // set up.
  if (!gtk_init_check(&argc, &argv)) {
    std::puts("no display: skipped");
    return vh::host::kSkip;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
