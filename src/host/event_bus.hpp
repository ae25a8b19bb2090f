#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "host/webview.hpp"

namespace vh::host {

// The page's event listeners and the emission of events to them, from any thread. A delivered
// event reaches the listener's callback as {"event":<name>,"id":<event id>,"payload":<payload>}.
class EventBus {
 public:
  using EventId = std::uint32_t;

  // `target_label` empty means any target.
  EventId listen(std::string event, std::weak_ptr<Webview> webview, std::uint32_t handler_callback,
                 std::string target_label = {});
  void unlisten(std::string_view event, EventId id);
  // Forgets every listener of one webview: its callback ids belonged to a page that is gone.
  void forget_webview(const Webview* webview);

  // Listeners registered now.
  std::size_t listener_count() const;

  // Event names are made of ASCII letters, digits, '-', '/', ':' and '_'.
  static bool is_valid_name(std::string_view event);
  static std::string invalid_name_message(std::string_view event);

  // To every listener of `event`. `payload_json` is a JSON text.
  Status emit(std::string_view event, const std::string& payload_json);
  // To the listeners of `event` whose target is `target_label` or any target.
  Status emit_to(std::string_view target_label, std::string_view event,
                 const std::string& payload_json);

 private:
  struct Listener {
    std::string event;
    EventId id;
    std::weak_ptr<Webview> webview;
    const Webview* webview_key;  // identity only, never dereferenced
    std::uint32_t handler_callback;
    std::string target_label;
  };
  Status deliver(std::string_view event, const std::string& payload_json,
                 const std::string* target_label);

  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  EventId next_id_ = 1;
};

}  // namespace vh::host
