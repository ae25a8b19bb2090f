/*
 * Implements the two built-in plug-ins, `event` and `resources`, which are reached through
 * Plugin::handle with the command name and the parsed call. Each command reads its arguments
 * through the require helpers; when a key is absent, null or of the wrong kind, a helper answers
 * the call with an argument error and returns nothing, so the command just returns. The event
 * commands then act on the application's EventBus, and `close` acts on the calling webview's
 * resource table. Every command that handle accepts answers its responder once.
 */
#include "host/core_plugins.hpp"

#include <optional>
#include <string>

#include "host/app.hpp"
#include "host/event_bus.hpp"
#include "host/json_text.hpp"
#include "host/webview.hpp"

namespace vh::host {
namespace {

// Builds the shared error text; for example, ("listen", "handler", "missing") gives "invalid args
// `handler` for command `listen`: missing".
std::string args_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

// The argument `key`, or the call answered with the argument error and nothing.
const Json* require(Invoke& invoke, std::string_view command, const char* key) {
  // A bytes payload has no keys, so any keyed argument is refused outright.
  const Json* args = std::get_if<Json>(&invoke.body);
  if (!args) {
    invoke.responder.reject(args_error(command, key,
                                       "command " + std::string(command) +
                                           " expected a value for key " + key +
                                           " but the IPC call used a bytes payload"));
    return nullptr;
  }
  // Arguments that are not an object are treated as lacking every key.
  auto it = args->is_object() ? args->find(key) : args->end();
  // A JSON null counts as missing, so {"rid":null} fails like {}.
  if (it == args->end() || it->is_null()) {
    invoke.responder.reject(args_error(
        command, key, "command " + std::string(command) + " missing required key " + key));
    return nullptr;
  }
  return &*it;
}

// `test` is a Json predicate such as &Json::is_string, and `expected` is its wording in the error.
const Json* require_kind(Invoke& invoke, std::string_view command, const char* key,
                         bool (Json::*test)() const noexcept, const char* expected) {
  const Json* value = require(invoke, command, key);
  if (value && !(value->*test)()) {
    invoke.responder.reject(args_error(
        command, key, "invalid type: " + to_json_text(*value) + ", expected " + expected));
    return nullptr;
  }
  return value;
}

std::optional<std::uint32_t> require_u32(Invoke& invoke, std::string_view command,
                                         const char* key) {
  const Json* value = require(invoke, command, key);
  if (!value) return std::nullopt;
  // Only non-negative integers up to 4294967295 pass; -1, 1.5 and 4294967296 are all refused as
  // "expected u32".
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > 0xFFFFFFFFu) {
    invoke.responder.reject(
        args_error(command, key, "invalid type: " + to_json_text(*value) + ", expected u32"));
    return std::nullopt;
  }
  return value->get<std::uint32_t>();
}

// The label named by an event target: {"kind":"Any"} names none (every target), any other kind
// names its "label"; a plain text is a label.
std::string target_label(const Json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) {
    auto label = target.find("label");
    if (label != target.end() && label->is_string()) return label->get<std::string>();
  }
  // The empty label is the value that means every target to the event bus and to emit below.
  return {};
}

class EventPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }

  // Returns false only for names it does not know; a true return means the call has been answered.
  bool handle(std::string_view command, Invoke& invoke) override {
    // The comma operator runs the command, then yields true.
    if (command == "listen") return listen(invoke), true;
    if (command == "unlisten") return unlisten(invoke), true;
    if (command == "emit") return emit(invoke, false), true;
    if (command == "emit_to") return emit(invoke, true), true;
    return false;
  }

 private:
  // Refuses names the bus would refuse, before any listener is added or any event is sent.
  static const Json* event_name(Invoke& invoke, std::string_view command) {
    const Json* event = require_kind(invoke, command, "event", &Json::is_string, "a string");
    if (event && !EventBus::is_valid_name(event->get_ref<const std::string&>())) {
      invoke.responder.reject(EventBus::invalid_name_message(event->get_ref<const std::string&>()));
      return nullptr;
    }
    return event;
  }

  static void listen(Invoke& invoke) {
    const Json* event = event_name(invoke, "listen");
    if (!event) return;
    const auto handler = require_u32(invoke, "listen", "handler");
    if (!handler) return;
    // This cannot throw, because event_name succeeded only if the body holds a JSON object.
    const Json& args = std::get<Json>(invoke.body);
    const std::string label = args.contains("target") ? target_label(args["target"]) : "";
    // The webview is held only weakly by the bus, and the resolved id is the one that unlisten
    // later takes as "eventId".
    const auto id =
        invoke.app->events().listen(event->get<std::string>(), invoke.webview, *handler, label);
    invoke.responder.resolve(id);
  }

  static void unlisten(Invoke& invoke) {
    const Json* event = event_name(invoke, "unlisten");
    if (!event) return;
    const auto id = require_u32(invoke, "unlisten", "eventId");
    if (!id) return;
    invoke.app->events().unlisten(event->get_ref<const std::string&>(), *id);
    invoke.responder.resolve(nullptr);
  }

  static void emit(Invoke& invoke, bool targeted) {
    const char* command = targeted ? "emit_to" : "emit";
    std::string label;
    // emit_to checks "target" before "event", so a call lacking both is refused for the target.
    if (targeted) {
      const Json* target = require(invoke, command, "target");
      if (!target) return;
      label = target_label(*target);
    }
    const Json* event = event_name(invoke, command);
    if (!event) return;
    const Json& args = std::get<Json>(invoke.body);
    // A missing payload is sent as the JSON text null.
    const std::string payload = args.contains("payload") ? to_json_text(args["payload"]) : "null";
    const std::string& name = event->get_ref<const std::string&>();
    // A target that yields an empty label, such as {"kind":"Any"}, falls back to a plain emit to
    // every listener.
    Status sent = targeted && !label.empty() ? invoke.app->events().emit_to(label, name, payload)
                                             : invoke.app->events().emit(name, payload);
    if (sent) {
      invoke.responder.resolve(nullptr);
    } else {
      invoke.responder.reject(sent.error());
    }
  }
};

class ResourcesPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "resources"; }

  bool handle(std::string_view command, Invoke& invoke) override {
    if (command != "close") return false;
    const auto rid = require_u32(invoke, "close", "rid");
    // The call is already answered by require_u32, so the command still counts as handled.
    if (!rid) return true;
    // A call without a webview has no resource table and gets the same "invalid" refusal.
    if (invoke.webview && invoke.webview->resources().close(*rid)) {
      invoke.responder.resolve(nullptr);
    } else {
      invoke.responder.reject("resource id " + std::to_string(*rid) + " is invalid");
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() {
  return std::make_unique<EventPlugin>();
}
std::unique_ptr<Plugin> make_resources_plugin() {
  return std::make_unique<ResourcesPlugin>();
}

}  // namespace vh::host
