#pragma once

#include <webkit2/webkit2.h>

#include <chrono>

namespace vh::host::gtk {

// WebKit reads a call's reply in the one script context it keeps for the page's messages, not in
// the context the reply's value was made in, and drops that context 10 s after its last use for a
// new one. A reply made in a dropped context is read across two JavaScript machines: the new one
// keeps the reply's text, which is freed with the old machine, and crashes on it later. So a reply
// is made in the context WebKit uses now: this remembers which context WebKit last handed a value
// over in (a message, a script's result), and when. Main thread.
class ScriptContextWatch {
 public:
  void seen(JSCContext* context);
  // Whether `context` is the one WebKit used last, recently enough that it surely keeps it.
  bool current(JSCContext* context) const;

 private:
  // Only compared: whoever asks about a context holds a reference to it.
  const JSCContext* last_ = nullptr;
  std::chrono::steady_clock::time_point last_seen_{};
};

}  // namespace vh::host::gtk
