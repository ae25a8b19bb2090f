// The baseline of the start-up benchmark: a bare WebKitGTK window of the program's size whose page
// makes one call through a script message handler. Its first call is marked the way the
// program's is (VH_FIRST_CALL_FILE), so that both are timed by the same clock from outside.
// Given a file, it loads that document instead: the bench passes the program's own page there,
// its script starting with the call, to measure what the page costs without the program.
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head><body>"
    "<script>window.webkit.messageHandlers.bench.postMessage('ready')"
    ".then(function (answer) { document.title = answer; });</script></body></html>";

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  static bool marked = false;
  if (!marked) {
    marked = true;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (const char* path = std::getenv("VH_FIRST_CALL_FILE"); path != nullptr && *path != '\0') {
      if (std::FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "%lld\n",
                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fclose(out);
      }
    }
  }
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "answered");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 850);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gchar* page = nullptr;
  if (argc > 1 && !g_file_get_contents(argv[1], &page, nullptr, nullptr)) {
    std::fprintf(stderr, "bare_window: cannot read %s\n", argv[1]);
    return 2;
  }
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page ? page : kPage, "about:blank");
  g_free(page);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
