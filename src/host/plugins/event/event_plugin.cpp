/*
 * Registers the page's event commands, each on the main thread. listen and unlisten add or drop a
 * handler in the app's EventBus for the calling webview, and emit and emit_to hand a payload to
 * the bus as JSON text. Every command checks the event name with EventBus::is_valid_name before it
 * touches the bus. A target read by read_event_target becomes a label, and an empty label means
 * every target, so emit and emit_to share one helper that chooses between a broadcast and a single
 * label from that alone.
 */
#include "host/plugins/event/event_plugin.hpp"

#include <optional>
#include <string>

#include "host/app.hpp"
#include "host/event_bus.hpp"
#include "host/json_text.hpp"

namespace vh::host {
namespace {

// Where an event goes: a window or webview label, or none for every target.
struct EventTarget {
  // Empty means no particular label, so a listener or an emit then reaches every target.
  std::string label;
};

// {"kind":"Any"} names no label (every target), any other kind names its "label"; a plain text
// is a label.
Result<EventTarget> read_event_target(const Json& value) {
  // A plain text is the label itself, e.g. "main" gives EventTarget{"main"}.
  if (const auto* label = value.get_ptr<const Json::string_t*>()) return EventTarget{*label};
  if (!value.is_object()) return fail(invalid_type_message(value, "an event target"));
  const auto label = value.find("label");
  // Any object without a text "label", such as {"kind":"Any"}, falls through to the empty label,
  // so it also means every target.
  if (label != value.end() && label->is_string()) {
    return EventTarget{label->get_ref<const std::string&>()};
  }
  return EventTarget{};
}

struct ListenArgs {
  std::string event;
  std::optional<EventTarget> target;
  std::uint32_t handler = 0;
  static auto fields() {
    return std::tuple{field("event", &ListenArgs::event),
                      field("target", &ListenArgs::target, read_event_target),
                      field("handler", &ListenArgs::handler)};
  }
};

struct UnlistenArgs {
  std::string event;
  // The id that an earlier listen answered with.
  std::uint32_t event_id = 0;
  static auto fields() {
    return std::tuple{field("event", &UnlistenArgs::event),
                      field("eventId", &UnlistenArgs::event_id)};
  }
};

struct EmitArgs {
  std::string event;
  std::optional<Json> payload;
  static auto fields() {
    return std::tuple{field("event", &EmitArgs::event), field("payload", &EmitArgs::payload)};
  }
};

struct EmitToArgs {
  EventTarget target;
  std::string event;
  std::optional<Json> payload;
  static auto fields() {
    return std::tuple{field("target", &EmitToArgs::target, read_event_target),
                      field("event", &EmitToArgs::event), field("payload", &EmitToArgs::payload)};
  }
};

// Used by all four commands, so an invalid name fails with the bus's own message before any
// listener or emit happens.
Status check_event_name(const std::string& event) {
  if (!EventBus::is_valid_name(event)) return fail(EventBus::invalid_name_message(event));
  return {};
}

Answer emit(Invoke& call, const std::string& label, const std::string& event,
            const std::optional<Json>& payload) {
  if (auto valid = check_event_name(event); !valid) return valid.failure();
  // A missing payload is sent as the JSON text "null"; otherwise the value is serialized once
  // here, and the bus receives text rather than a Json value.
  const std::string text = payload ? to_json_text(*payload) : "null";
  // An empty label means broadcast, so emit_to with a target that names no label acts exactly like
  // emit.
  return label.empty() ? call.app->events().emit(event, text)
                       : call.app->events().emit_to(label, event, text);
}

class EventPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }

  void register_commands(CommandSet& commands) override {
    commands.add<ListenArgs>(
        "listen", RunOn::kMainThread, [](Invoke& call, ListenArgs& args) -> Answer {
          if (auto valid = check_event_name(args.event); !valid) return valid;
          // An absent target and an "Any" target both end as the empty label.
          const std::string label = args.target ? args.target->label : "";
          // The answer is the id the bus gives this listener for the calling webview; the page
          // passes it back to unlisten.
          return Json(call.app->events().listen(args.event, call.webview, args.handler, label));
        });
    commands.add<UnlistenArgs>("unlisten", RunOn::kMainThread,
                               [](Invoke& call, UnlistenArgs& args) -> Answer {
                                 if (auto valid = check_event_name(args.event); !valid) {
                                   return valid;
                                 }
                                 // The answer is null whatever the bus did with the id.
                                 call.app->events().unlisten(args.event, args.event_id);
                                 return Json(nullptr);
                               });
    commands.add<EmitArgs>("emit", RunOn::kMainThread, [](Invoke& call, EmitArgs& args) {
      // The empty label makes this reach every target.
      return emit(call, "", args.event, args.payload);
    });
    commands.add<EmitToArgs>("emit_to", RunOn::kMainThread, [](Invoke& call, EmitToArgs& args) {
      return emit(call, args.target.label, args.event, args.payload);
    });
  }
};

}  // namespace

// The plugin holds no state of its own; all event state lives in the app's bus.
std::unique_ptr<Plugin> make_event_plugin() {
  return std::make_unique<EventPlugin>();
}

}  // namespace vh::host
