// Four worker threads emit numbered events to one page listener. Measured: events per second
// until the page has received all of them (and whether in order per thread), and the longest
// pause of the main loop meanwhile, for the host's batched delivery and for one
// evaluate_javascript per event. Run it under a display (xvfb-run -a bench_events).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <dlfcn.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gtk/gtk_desktop.hpp"
#include "gtk/gtk_webview.hpp"
#include "host/builder.hpp"
#include "host/event_bus.hpp"
#include "host/json_text.hpp"
#include "host/plugins/event/event_plugin.hpp"
#include "host/window.hpp"

namespace {

using namespace vh;
using namespace vh::host;
using Clock = std::chrono::steady_clock;

// Event counts are rounded down to a multiple of this, so each worker sends the same number.
constexpr int kThreads = 4;

// Main-loop wake-ups asked for from the host: every post to an empty main-loop queue adds one
// idle source, and one from a worker thread writes to the loop's wake-up descriptor.
std::atomic<long> idle_sources{0};

}  // namespace

// Defined in the executable, so dynamic calls to g_idle_add_full resolve here first. Each call is
// counted before being forwarded to GLib's own function.
extern "C" guint g_idle_add_full(gint priority, GSourceFunc function, gpointer data,
                                 GDestroyNotify notify) {
  using Real = guint (*)(gint, GSourceFunc, gpointer, GDestroyNotify);
  // Looked up once, at the first call; the function-local static is initialised once even if
  // threads race to it.
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "g_idle_add_full"));
  ++idle_sources;
  return real(priority, function, data, notify);
}

namespace {

// Listens once, then runs both modes in turn. bench_run answers with the event count to wait for.
// next[t] holds the number expected from thread t, and any mismatch clears inOrder.
constexpr char kPage[] = R"HTML(<!doctype html><html><body><script type="module">
const V = window.__VH_INTERNALS__;
let received = 0, inOrder = true, target = 0, done = null;
let next = [];
const handler = V.transformCallback((e) => {
  const p = e.payload;
  if (p.n !== next[p.t]) inOrder = false;
  next[p.t] = p.n + 1;
  if (++received === target) done();
});
await V.invoke('plugin:event|listen', { event: 'bench', target: { kind: 'Any' }, handler });
for (const mode of ['batched', 'per_event']) {
  received = 0; inOrder = true; next = [0, 0, 0, 0];
  const finished = new Promise((r) => (done = r));
  target = await V.invoke('bench_run', { mode, handler });
  await finished;
  await V.invoke('bench_done', { mode, received, inOrder });
}
await V.invoke('bench_finish', {});
</script></body></html>)HTML";

class OnePage : public AssetProvider {
 public:
  std::optional<std::string> get(std::string_view key) const override {
    // Serves only "/index.html"; every other key finds nothing.
    if (key == "/index.html") return std::string(kPage);
    return std::nullopt;
  }
};

class AllowEvents : public PermissionCheck {
 public:
  Result<CommandScope> check(std::string_view plugin, std::string_view command,
                             const CallOrigin&) const override {
    // Any command of the "event" plugin is allowed. Everything else fails with "plugin.command not
    // allowed".
    if (plugin == "event") return CommandScope{};
    return fail(std::string(plugin) + "." + std::string(command) + " not allowed");
  }
};

// One per mode. ticker holds the id of the 1 ms timeout source and is needed to remove it.
struct Run {
  int events = 0;
  Clock::time_point start;
  Clock::time_point last_tick;
  Clock::duration longest_stall{};
  long idle_sources_at_start = 0;
  guint ticker = 0;
};

// Holds the two modes, plus "batched/rate" and "per_event/rate" entries whose events field stores
// the measured rate.
std::map<std::string, Run> runs;
// All three commands run on the main thread, as does tick, so runs and current are shared without
// a lock.
Run* current = nullptr;
std::vector<std::string> lines;

gboolean tick(gpointer) {
  const auto now = Clock::now();
  // The stall is the gap between two ticks of the 1 ms timer. Ticks at 10 ms and then 62 ms record
  // a 52 ms stall.
  if (now - current->last_tick > current->longest_stall) {
    current->longest_stall = now - current->last_tick;
  }
  current->last_tick = now;
  return G_SOURCE_CONTINUE;
}

int count_for(const std::string& mode) {
  const char* name = mode == "batched" ? "BENCH_EVENTS_BATCHED" : "BENCH_EVENTS_PER_EVENT";
  const char* value = std::getenv(name);
  // A variable that is set but not a number gives 0.
  return value ? std::atoi(value) : (mode == "batched" ? 400000 : 60000);
}

// One evaluate_javascript per event, posted from the workers: what the host avoids.
void emit_per_event(App& app, WebKitWebView* view, std::uint32_t handler, int thread, int n) {
  // Builds by hand the delivery the page's deliver expects, [[handler,{event,id,payload}]], then
  // escapes it for a single-quoted JavaScript string.
  std::string data = "[[" + std::to_string(handler) +
                     ",{\"event\":\"bench\",\"id\":1,\"payload\":{\"t\":" + std::to_string(thread) +
                     ",\"n\":" + std::to_string(n) + "}}]]";
  std::string script =
      "window.__VH_INTERNALS__.deliver(JSON.parse('" + escape_for_js_single_quoted(data) + "'))";
  // Each event is a separate main-loop post carrying its own script evaluation.
  app.post_to_main([view, script = std::move(script)] {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

bool handle(Invoke& invoke) {
  const Json& args = std::get<Json>(invoke.body);
  if (invoke.command == "bench_run") {
    const std::string mode = args.at("mode");
    const auto handler = args.at("handler").get<std::uint32_t>();
    Run& run = runs[mode];
    current = &run;
    // 60002 / 4 = 15000, times 4 gives 60000.
    run.events = count_for(mode) / kThreads * kThreads;
    invoke.responder.resolve(run.events);
    // The wake-up count is read before the workers start, so the report shows only this run's idle
    // sources.
    run.idle_sources_at_start = idle_sources;
    run.start = run.last_tick = Clock::now();
    run.ticker = g_timeout_add(1, tick, nullptr);
    App* app = invoke.app;
    WebKitWebView* view = std::static_pointer_cast<gtk::GtkWebview>(invoke.webview)->view();
    const int each = run.events / kThreads;
    for (int t = 0; t < kThreads; ++t) {
      // Each worker gets copies of mode, t and each, and sends n = 0 to each-1 in order, which the
      // page checks.
      app->runtime().spawn([app, view, mode, t, each, handler] {
        for (int n = 0; n < each; ++n) {
          if (mode == "batched") {
            (void)app->events().emit(
                "bench", "{\"t\":" + std::to_string(t) + ",\"n\":" + std::to_string(n) + "}");
          } else {
            emit_per_event(*app, view, handler, t, n);
          }
        }
      });
    }
    return true;
  }
  if (invoke.command == "bench_done") {
    const std::string mode = args.at("mode");
    Run& run = runs[mode];
    // Measured when the page reports completion, so the time covers delivery as well as emission.
    const double seconds = std::chrono::duration<double>(Clock::now() - run.start).count();
    g_source_remove(run.ticker);
    const double stall_ms = std::chrono::duration<double, std::milli>(run.longest_stall).count();
    char line[320];
    std::snprintf(line, sizeof line,
                  "%-10s %8d events  %10.0f events/s  longest main-loop stall %7.1f ms  "
                  "%7ld main-loop wake-ups  %s",
                  mode.c_str(), args.at("received").get<int>(), run.events / seconds, stall_ms,
                  idle_sources - run.idle_sources_at_start,
                  args.at("inOrder").get<bool>() ? "in order" : "OUT OF ORDER");
    lines.emplace_back(line);
    // The rate is truncated to an int and stored apart from the mode's own entry.
    runs[mode + "/rate"].events = static_cast<int>(run.events / seconds);
    invoke.responder.resolve(nullptr);
    return true;
  }
  if (invoke.command == "bench_finish") {
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    // operator[] creates a missing entry with 0 events, which the division guard below turns into
    // 0.0.
    const double batched = runs["batched/rate"].events;
    const double per_event = runs["per_event/rate"].events;
    std::printf(
        "batched / per-event throughput: %.1fx (goal: >= 200000 events/s, stall <= 50 ms)\n",
        per_event > 0 ? batched / per_event : 0.0);
    std::fflush(stdout);
    // _exit does not flush stdio, hence the fflush above. It ends the program without tearing down
    // GTK.
    _exit(0);
  }
  // Unknown commands return false. The registered callback ignores the result.
  return false;
}

}  // namespace

int main() {
  Context context;
  context.config.product_name = "Events Bench";
  context.permissions = std::make_shared<AllowEvents>();
  context.assets = std::make_shared<OnePage>();
  Builder builder;
  builder.setup([](App& app) -> Status {
    auto window =
        WindowBuilder(app, "main", "index.html").title("Events Bench").inner_size(800, 600).build();
    if (!window) return window.failure();
    return {};
  });
  builder.plugin(make_event_plugin());
  for (const char* name : {"bench_run", "bench_done", "bench_finish"}) {
    builder.commands().add(name,
                           Command{RunOn::kMainThread, [](Invoke& invoke) { handle(invoke); }});
  }
  builder.run(std::move(context), gtk::desktop());
}
