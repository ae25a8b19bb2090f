/*
 * In test builds, detects a request for WebDriver automation from the environment or from the
 * process's own arguments. When automation is enabled, WebKit may start sessions that name the
 * program and reuse its main webview. Other builds get stubs that report no request and do
 * nothing.
 */
#include "gtk/automation.hpp"

#ifdef VH_TEST_BUILD
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "gtk/gtk_app.hpp"
#include "gtk/gtk_webview.hpp"
#endif

namespace vh::host::gtk {

#ifdef VH_TEST_BUILD

namespace {

// The driver hands the program "--automation"; VH_AUTOMATION=1 does the same for other starters.
bool started_for_automation() {
  if (const char* flag = std::getenv("VH_AUTOMATION"); flag && std::string(flag) == "1") {
    return true;
  }
  // /proc/self/cmdline holds the arguments separated by NUL bytes, so each is compared whole; the
  // program name is checked too.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string args((std::istreambuf_iterator<char>(cmdline)),
                         std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < args.size()) {
    std::size_t end = args.find('\0', start);
    if (end == std::string::npos) end = args.size();
    if (args.compare(start, end - start, "--automation") == 0) return true;
    start = end + 1;
  }
  return false;
}

// The session's browsing context is the program's own main webview, never a new one.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto window = static_cast<GtkApp*>(data)->main_window();
  // Before the main window exists there is no view to offer, so null is returned.
  return window ? window->gtk_webview()->view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context().config.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), app);
}

}  // namespace

bool automation_requested() {
  return started_for_automation();
}

void enable_automation(GtkApp& app) {
  // The app is passed raw to both handlers, so it must outlive the context's automation sessions.
  webkit_web_context_set_automation_allowed(app.web_context(), TRUE);
  g_signal_connect(app.web_context(), "automation-started", G_CALLBACK(on_automation_started),
                   &app);
}

#else

bool automation_requested() {
  return false;
}
void enable_automation(GtkApp&) {}

#endif

}  // namespace vh::host::gtk
