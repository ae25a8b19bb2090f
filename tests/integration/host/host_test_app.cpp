// A small program on the host for the window-and-bridge test: it serves the page files of a
// folder from memory, carries a test permission set and a few test commands, and prints what
// the page reports. The page itself runs the scenario (page/scenario.js).
#include <gtk/gtk.h>

#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "../support/folder_assets.hpp"
#include "../support/scenario_watchdog.hpp"
#include "gtk/gtk_desktop.hpp"
#include "host/builder.hpp"
#include "host/channel.hpp"
#include "host/event_bus.hpp"
#include "host/json_text.hpp"
#include "host/plugins/event/event_plugin.hpp"
#include "host/webview.hpp"
#include "host/window.hpp"

namespace {

using namespace vh;
using namespace vh::host;

// The page's own origin may use the event plug-in and probe.echo; nothing else passes.
class TestPermissions : public PermissionCheck {
 public:
  Result<CommandScope> check(std::string_view plugin, std::string_view command,
                             const CallOrigin& origin) const override {
    const bool allowed = origin.local && origin.window_label == "main" &&
                         (plugin == "event" || (plugin == "probe" && command == "echo"));
    if (!allowed) {
      return fail(std::string(plugin) + "." + std::string(command) +
                  " not allowed by the test permission set");
    }
    CommandScope scope;
    if (plugin == "probe") scope.allow.push_back(Json{{"path", "/allowed"}});
    return scope;
  }
};

class ProbePlugin : public Plugin {
 public:
  std::string_view name() const override { return "probe"; }
  void register_commands(CommandSet& commands) override {
    commands.add<NoArgs>("echo", RunOn::kMainThread,
                         [](Invoke& call, NoArgs&) { return Answer(Json(call.scope.allow)); });
    commands.add<NoArgs>("secret", RunOn::kMainThread, [](Invoke&, NoArgs&) {
      return Answer(Json("the permission check let a refused call through"));
    });
  }
};

Json window_report() {
  Json windows = Json::array();
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
        !gtk_widget_get_visible(GTK_WIDGET(window))) {
      continue;
    }
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    windows.push_back({
        {"title", gtk_window_get_title(window) ? gtk_window_get_title(window) : ""},
        {"content_width", content ? gtk_widget_get_allocated_width(content) : -1},
        {"content_height", content ? gtk_widget_get_allocated_height(content) : -1},
        {"scale", scale},
        {"native_width", native ? gdk_window_get_width(native) * scale : -1},
        {"native_height", native ? gdk_window_get_height(native) * scale : -1},
        {"has_icon", gtk_window_get_icon(window) != nullptr},
    });
  }
  g_list_free(toplevels);
  return windows;
}

void close_every_window() {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL) gtk_window_close(window);
  }
  g_list_free(toplevels);
}

// The gate of the held_reply command.
struct HeldReply {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
};
HeldReply g_held_reply;

bool handle_command(Invoke& invoke) {
  const Json* args = std::get_if<Json>(&invoke.body);
  if (invoke.command == "start_ticks") {
    // From a worker thread, as the engine's progress events are.
    const int count = args->at("count").get<int>();
    App* app = invoke.app;
    // std::function needs a copyable task: the responder travels behind a shared pointer.
    auto responder = std::make_shared<Responder>(std::move(invoke.responder));
    app->runtime().spawn([app, count, responder] {
      for (int i = 0; i < count; ++i) {
        (void)app->events().emit("tick", "{\"n\":" + std::to_string(i) + "}");
      }
      (void)app->events().emit("tock", "null");
      responder->resolve(count);
    });
    return true;
  }
  if (invoke.command == "stream") {
    auto channel_arg = read_channel_arg(args->at("channel"));
    if (!channel_arg) {
      invoke.responder.reject("no channel");
      return true;
    }
    const Channel channel(invoke.webview, channel_arg->callback_id);
    auto responder = std::make_shared<Responder>(std::move(invoke.responder));
    invoke.app->runtime().spawn([channel, responder] {
      channel.send(Json{{"i", 0}});
      channel.send_bytes({0, 255, 39, 92});
      channel.send(Json("line\u2028sep\u2029'q\"\\\n\r</script>"));
      responder->resolve(nullptr);
    });
    return true;
  }
  if (invoke.command == "emit_then_reply") {
    // On the main thread: the event is queued, the reply must not overtake it.
    (void)invoke.app->events().emit("ordered", "1");
    invoke.responder.resolve("replied");
    return true;
  }
  if (invoke.command == "emit_texts") {
    // Each text as the payload of one "text" event, all queued before the main loop can take
    // any, so they reach the page in one script.
    const auto& texts = args->at("texts");
    for (const Json& text : texts) {
      (void)invoke.app->events().emit("text", text.get<std::string>());
    }
    invoke.responder.resolve(static_cast<int>(texts.size()));
    return true;
  }
  if (invoke.command == "stream_many") {
    // All sent before the main loop can take any, so delivery needs several scripts, two of them
    // in the page at once, which must run in the order given; the reply still comes after the
    // last message.
    const Channel channel(invoke.webview, read_channel_arg(args->at("channel"))->callback_id);
    const int count = args->at("count").get<int>();
    const std::string filler(100, 'x');
    for (int i = 0; i < count; ++i) channel.send(Json{{"i", i}, {"filler", filler}});
    invoke.responder.resolve(count);
    return true;
  }
  if (invoke.command == "byte_count") {
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&invoke.body);
    invoke.responder.resolve(bytes ? static_cast<int>(bytes->size()) : -1);
    return true;
  }
  if (invoke.command == "held_reply") {
    // Answered only once the page has sent release_held_reply, so the page can check that
    // other replies come while this one is held, however slow the machine.
    auto responder = std::make_shared<Responder>(std::move(invoke.responder));
    invoke.app->runtime().spawn([responder] {
      std::unique_lock<std::mutex> lock(g_held_reply.mutex);
      const bool released = g_held_reply.changed.wait_for(lock, std::chrono::seconds(20),
                                                          [] { return g_held_reply.released; });
      responder->resolve(released ? "released" : "never released");
    });
    return true;
  }
  if (invoke.command == "answer_after") {
    // Answered from a worker after the given time, as a long install is.
    const int ms = args->at("ms").get<int>();
    auto responder = std::make_shared<Responder>(std::move(invoke.responder));
    invoke.app->runtime().spawn([responder, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      responder->resolve(ms);
    });
    return true;
  }
  if (invoke.command == "release_held_reply") {
    {
      std::lock_guard<std::mutex> lock(g_held_reply.mutex);
      g_held_reply.released = true;
    }
    g_held_reply.changed.notify_all();
    invoke.responder.resolve(nullptr);
    return true;
  }
  if (invoke.command == "listener_count") {
    invoke.responder.resolve(invoke.app->events().listener_count());
    return true;
  }
  if (invoke.command == "window_report") {
    invoke.responder.resolve(window_report());
    return true;
  }
  if (invoke.command == "report") {
    const std::string line = "RESULT " + to_json_text(args->at("results")) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    invoke.responder.resolve(nullptr);
    return true;
  }
  if (invoke.command == "close_main") {
    invoke.responder.resolve(nullptr);
    // After this turn, so that the answer reaches the page first.
    g_idle_add(
        [](gpointer) -> gboolean {
          close_every_window();
          return G_SOURCE_REMOVE;
        },
        nullptr);
    return true;
  }
  return false;
}

constexpr std::uint32_t kIconSide = 16;
std::uint8_t icon_pixels[kIconSide * kIconSide * 4];

}  // namespace

int main(int argc, char** argv) {
  // The page folder is the one argument not starting with "--" (a WebDriver adds its own).
  const char* page_folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).rfind("--", 0) != 0) page_folder = argv[i];
  }
  if (!page_folder) {
    std::fprintf(stderr, "usage: %s [--automation] PAGE_FOLDER\n", argv[0]);
    return 2;
  }
  for (std::size_t i = 0; i < sizeof icon_pixels; ++i) icon_pixels[i] = (i % 4 == 3) ? 255 : 90;

  Context context;
  context.config.product_name = "Host Test";
  context.config.version = "0.0.1";
  context.default_window_icon = WindowIcon{icon_pixels, kIconSide, kIconSide};
  context.permissions = std::make_shared<TestPermissions>();
  context.assets = std::make_shared<vh::test::FolderAssets>(page_folder);

  // A run under a memory checker takes several times as long.
  const char* limit = std::getenv("VH_SCENARIO_SECONDS");
  vh::test::end_scenario_after(std::chrono::seconds(limit ? std::atoi(limit) : 90));

  Builder builder;
  builder.setup([](App& app) -> Status {
    auto window = WindowBuilder(app, "main", "index.html")
                      .title("Host Test Window")
                      .inner_size(1400.0, 850.0)
                      .build();
    if (!window) return window.failure();
    return {};
  });
  builder.plugin(make_event_plugin());
  builder.plugin(std::make_unique<ProbePlugin>());
  // The test commands keep one handler of their own, reached through the command table.
  for (const char* name : {"start_ticks", "stream", "emit_then_reply", "emit_texts", "stream_many",
                           "byte_count", "held_reply", "answer_after", "release_held_reply",
                           "listener_count", "window_report", "report", "close_main"}) {
    builder.commands().add(name, Command{RunOn::kMainThread, [](Invoke& invoke) {
                                           if (!handle_command(invoke)) {
                                             invoke.responder.reject("unhandled test command");
                                           }
                                         }});
  }
  builder.run(std::move(context), gtk::desktop());
}
