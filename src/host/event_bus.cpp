/*
 * Keeps a list of event listeners, each tied to a webview, a callback id and an optional target
 * label, guarded by one mutex so any thread can add, remove or emit. Emission copies the matching
 * live webviews out under the lock, then builds one JSON text per listener and hands it to that
 * webview's deliver with no lock held. Listeners whose webview is gone are skipped on emit and
 * dropped by forget_webview.
 */
#include "host/event_bus.hpp"

#include <algorithm>
#include <utility>

#include "host/json_text.hpp"

namespace vh::host {

namespace {
// A static string, so the payload reference below can point at it.
const std::string kNull = "null";
}

bool EventBus::is_valid_name(std::string_view event) {
  if (event.empty()) return false;
  return std::all_of(event.begin(), event.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::string EventBus::invalid_name_message(std::string_view event) {
  return "invalid event name " + to_json_text(Json(std::string(event))) +
         ": only ASCII letters, digits, '-', '/', ':' and '_' are allowed";
}

EventBus::EventId EventBus::listen(std::string event, std::weak_ptr<Webview> webview,
                                   std::uint32_t handler_callback, std::string target_label) {
  // The key is taken before locking; for a webview already gone it is null.
  const Webview* key = webview.lock().get();
  std::lock_guard lock(mutex_);
  // Ids start at 1 and rise by one per listen call.
  const EventId id = next_id_++;
  listeners_.push_back(Listener{std::move(event), id, std::move(webview), key, handler_callback,
                                std::move(target_label)});
  return id;
}

void EventBus::unlisten(std::string_view event, EventId id) {
  std::lock_guard lock(mutex_);
  // Both the id and the event name must match, so an id given with the wrong name removes nothing.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

void EventBus::forget_webview(const Webview* webview) {
  std::lock_guard lock(mutex_);
  // Expired entries of other webviews are swept out in the same pass.
  std::erase_if(listeners_,
                [&](const Listener& l) { return l.webview_key == webview || l.webview.expired(); });
}

std::size_t EventBus::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

Status EventBus::emit(std::string_view event, const std::string& payload_json) {
  return deliver(event, payload_json, nullptr);
}

Status EventBus::emit_to(std::string_view target_label, std::string_view event,
                         const std::string& payload_json) {
  const std::string target(target_label);
  return deliver(event, payload_json, &target);
}

Status EventBus::deliver(std::string_view event, const std::string& payload_json,
                         const std::string* target_label) {
  // A valid name has no quote or backslash, so it can be placed between quotes below without
  // escaping.
  if (!is_valid_name(event)) return fail(invalid_name_message(event));
  struct Delivery {
    std::shared_ptr<Webview> webview;
    std::uint32_t callback;
    EventId id;
  };
  std::vector<Delivery> deliveries;
  {
    std::lock_guard lock(mutex_);
    for (const Listener& l : listeners_) {
      if (l.event != event) continue;
      // Only with a target: listeners with no label match every target, and labelled ones must
      // match exactly.
      if (target_label && !l.target_label.empty() && l.target_label != *target_label) continue;
      if (auto webview = l.webview.lock())
        deliveries.push_back({std::move(webview), l.handler_callback, l.id});
    }
  }
  // The webviews queue the deliveries themselves; no lock of ours is held meanwhile.
  const std::string& payload = payload_json.empty() ? kNull : payload_json;
  for (Delivery& d : deliveries) {
    // One buffer of the right size: a download sends one of these per received chunk.
    const std::string id = std::to_string(d.id);
    std::string text;
    // The fixed text takes 29 bytes, so for event "a", id "7" and payload "null" the reserve is 38
    // and the text is {"event":"a","id":7,"payload":null}.
    text.reserve(event.size() + id.size() + payload.size() + 32);
    text.append("{\"event\":\"").append(event).append("\",\"id\":").append(id);
    text.append(",\"payload\":").append(payload).append("}");
    d.webview->deliver(d.callback, std::move(text));
  }
  return {};
}

}  // namespace vh::host
