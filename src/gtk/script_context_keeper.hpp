#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace vh::host::gtk {

// WebKit reads the value of a call's reply in the one script context it keeps for the page's
// messages, not in the value's own, and drops that context 10 s after its last use for a new one
// on the next. A reply made in a dropped context is read across two JavaScript machines: WebKit's
// new one keeps the reply's text, which is freed with the old machine, and crashes on it when it
// drops the new one in turn. So a reply is made in its message's context, and while a call waits
// this keeps WebKit using that context: a script that does nothing, every few seconds, whose
// result WebKit makes there. Main thread.
class ScriptContextKeeper : public std::enable_shared_from_this<ScriptContextKeeper> {
 public:
  explicit ScriptContextKeeper(WebKitWebView* view) : view_(view) {}
  ScriptContextKeeper(const ScriptContextKeeper&) = delete;
  ScriptContextKeeper& operator=(const ScriptContextKeeper&) = delete;
  ~ScriptContextKeeper() { forget_view(); }

  // A message came in, or WebKit handed over a script's result: its context is in use now.
  void used();
  // A call started or stopped waiting for its answer.
  void call_waiting();
  void call_answered();
  // Counts the times WebKit may have dropped its context: a pause of uses long enough for it.
  std::uint64_t generation() const { return generation_; }
  // Whether WebKit still uses the context it used at `generation`, so a reply may be made there.
  bool still_current(std::uint64_t generation) const;
  // The view is going: no more scripts.
  void forget_view();

 private:
  static gboolean keep_using(gpointer self);

  WebKitWebView* view_;
  int waiting_ = 0;
  guint timer_ = 0;
  std::chrono::steady_clock::time_point last_use_ = std::chrono::steady_clock::now();
  std::uint64_t generation_ = 0;
};

}  // namespace vh::host::gtk
