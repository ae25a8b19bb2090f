/*
 * Keeps WebKit's script context in use while calls wait. call_waiting counts a waiter and starts a
 * two-second timer, keep_using evaluates a no-op script when the context has sat idle that long,
 * and each result comes back through used, which bumps the generation after a long gap.
 */
#include "gtk/script_context_keeper.hpp"

#include "gtk/main_thread.hpp"

namespace vh::host::gtk {
namespace {

constexpr char kKind[] = "WebKit's script context";
// WebKit drops its context after 10 s without use; a busy main loop may run a timer late.
constexpr guint kKeepUsingEverySeconds = 2;
// Eight seconds stays two below WebKit's ten, so a context counted as current has not yet been
// dropped.
constexpr std::chrono::seconds kCurrentFor{8};

bool past(std::chrono::steady_clock::time_point since, std::chrono::seconds span) {
  return std::chrono::steady_clock::now() - since >= span;
}

}  // namespace

void ScriptContextKeeper::used() {
  require_main_thread(kKind, "used");
  // A gap of eight seconds or more may have let WebKit switch contexts, so later uses start a new
  // generation: uses at 0 s and then 9 s move the generation from 0 to 1.
  if (past(last_use_, kCurrentFor)) ++generation_;
  last_use_ = std::chrono::steady_clock::now();
}

void ScriptContextKeeper::call_waiting() {
  require_main_thread(kKind, "kept");
  used();
  ++waiting_;
  if (timer_ == 0 && view_)
    timer_ = g_timeout_add_seconds(kKeepUsingEverySeconds, keep_using, this);
}

void ScriptContextKeeper::call_answered() {
  require_main_thread(kKind, "released");
  if (waiting_ > 0) --waiting_;
}

bool ScriptContextKeeper::still_current(std::uint64_t generation) const {
  return generation == generation_ && !past(last_use_, kCurrentFor);
}

void ScriptContextKeeper::forget_view() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
  view_ = nullptr;
}

gboolean ScriptContextKeeper::keep_using(gpointer data) {
  auto* self = static_cast<ScriptContextKeeper*>(data);
  // The timer stops itself once no call waits or the view is forgotten; resetting timer_ lets
  // call_waiting start another.
  if (self->waiting_ == 0 || !self->view_) {
    self->timer_ = 0;
    return G_SOURCE_REMOVE;
  }
  // The page's own traffic may have used the context meanwhile.
  if (!past(self->last_use_, std::chrono::seconds(kKeepUsingEverySeconds)))
    return G_SOURCE_CONTINUE;
  // The callback may run after this keeper is gone, so it is given a heap-held weak pointer, and
  // the callback takes ownership of it.
  auto keeper = std::make_unique<std::weak_ptr<ScriptContextKeeper>>(self->weak_from_this());
  webkit_web_view_evaluate_javascript(
      self->view_, "0", -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<ScriptContextKeeper>> keeper(
            static_cast<std::weak_ptr<ScriptContextKeeper>*>(data));
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (!value) return;
        g_object_unref(value);
        if (auto alive = keeper->lock()) alive->used();
      },
      keeper.release());
  return G_SOURCE_CONTINUE;
}

}  // namespace vh::host::gtk
