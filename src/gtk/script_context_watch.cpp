#include "gtk/script_context_watch.hpp"

#include "gtk/main_thread.hpp"

namespace vh::host::gtk {
namespace {

constexpr char kKind[] = "WebKit's script context";
// Half of the 10 s WebKit keeps an idle context: a wide margin for a busy main loop.
constexpr std::chrono::seconds kSurelyKeptFor{5};

}  // namespace

void ScriptContextWatch::seen(JSCContext* context) {
  require_main_thread(kKind, "seen");
  last_ = context;
  last_seen_ = std::chrono::steady_clock::now();
}

bool ScriptContextWatch::current(JSCContext* context) const {
  require_main_thread(kKind, "asked");
  return context && context == last_ &&
         std::chrono::steady_clock::now() - last_seen_ < kSurelyKeptFor;
}

}  // namespace vh::host::gtk
