/*
 * Turns one page message into an Invoke and sends it to a command. parse_message checks the
 * nesting depth, parses the envelope and picks the body. route then attaches the responder, app
 * and webview, and chooses between the plug-in path and the program's own commands. Plug-in calls
 * are split into plug-in and command names, checked against the permission set with the caller's
 * origin, given the granted scope and run. Any exception is caught and turned into an answer.
 */
#include "host/ipc_router.hpp"

#include "base/json_depth.hpp"
#include "host/app.hpp"
#include "host/json_text.hpp"

namespace vh::host {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Reads {"cmd":..., "args":...} or {"cmd":..., "bytes":"<base64>"}; an error text otherwise.
Result<Invoke> parse_message(std::string_view message) {
  // The page is outside input: a value nested deeper than the JSON library can copy and write
  // without overflowing the stack is refused before it is built.
  if (Status shallow = check_json_depth(message); !shallow) {
    return fail("invalid call message: " + shallow.error());
  }
  // Parsing without exceptions gives a discarded value on bad text instead of a throw.
  Json envelope = Json::parse(message, nullptr, false);
  if (envelope.is_discarded() || !envelope.is_object()) {
    return fail("invalid call message: not a JSON object");
  }
  auto cmd = envelope.find("cmd");
  if (cmd == envelope.end() || !cmd->is_string()) {
    return fail("invalid call message: the command name is missing");
  }
  Invoke invoke;
  invoke.command = cmd->get_ref<const std::string&>();
  // When both "bytes" and "args" are present, "bytes" wins and "args" is ignored.
  if (auto bytes = envelope.find("bytes"); bytes != envelope.end()) {
    std::string decoded;
    if (!bytes->is_string() || !from_base64(bytes->get_ref<const std::string&>(), decoded)) {
      return fail("invalid call message: the bytes payload is not base64");
    }
    invoke.body = std::vector<std::uint8_t>(decoded.begin(), decoded.end());
  } else if (auto args = envelope.find("args"); args != envelope.end()) {
    invoke.body = std::move(*args);
  } else {
    // A message with neither becomes a call with an empty object as its arguments.
    invoke.body = Json::object();
  }
  return invoke;
}

}  // namespace

IpcRouter::IpcRouter(App& app, std::vector<std::unique_ptr<Plugin>> plugins, CommandTable commands)
    : app_(app), plugins_(std::move(plugins)), commands_(std::move(commands)) {
  // Each plug-in adds its commands under its own name, in the table that already holds the
  // program's commands.
  for (auto& plugin : plugins_) plugin->register_commands(commands_.plugin(plugin->name()));
}

void IpcRouter::initialize_plugins() {
  for (auto& plugin : plugins_) plugin->initialize(app_);
}

std::vector<std::string> IpcRouter::page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& plugin : plugins_) {
    std::string script = plugin->page_script();
    if (!script.empty()) scripts.push_back(std::move(script));
  }
  return scripts;
}

void IpcRouter::route(std::string_view message, std::shared_ptr<Webview> webview,
                      Responder responder) {
  Result<Invoke> parsed = parse_message(message);
  if (!parsed) {
    responder.reject(parsed.error());
    return;
  }
  // From here the call owns the responder, so every branch below answers through invoke.responder.
  Invoke& invoke = parsed.value();
  invoke.responder = std::move(responder);
  invoke.app = &app_;
  invoke.webview = std::move(webview);
  // Whatever throws must still answer, and nothing may unwind into the C caller.
  try {
    // compare stops at the end of a shorter name, so a command such as "plug" simply fails the
    // test.
    if (invoke.command.compare(0, kPluginPrefix.size(), kPluginPrefix) == 0) {
      route_plugin(invoke);
    } else if (!invoke.webview || !invoke.webview->is_local_origin()) {
      // The program's own commands carry no grants, so they are for its own page alone.
      invoke.responder.reject("Command " + invoke.command +
                              " not allowed: the page is not the program's own");
    } else if (const Command* command = commands_.find(invoke.command)) {
      CommandTable::run(*command, invoke);
    } else {
      invoke.responder.reject("Command " + invoke.command + " not found");
    }
  } catch (...) {
    // The responder was moved into the call, so the exception is answered through it.
    answer_exception(invoke.responder);
  }
}

void IpcRouter::route_plugin(Invoke& invoke) {
  const std::string_view full = std::string_view(invoke.command).substr(kPluginPrefix.size());
  // Splits at the first bar; for "plugin:event|listen" this gives plug-in "event" and command
  // "listen", and for "a|b|c" the command is "b|c".
  const std::size_t bar = full.find('|');
  if (bar == std::string_view::npos) {
    invoke.responder.reject("invalid plug-in command `" + invoke.command +
                            "`: expected plugin:<plugin>|<command>");
    return;
  }
  const std::string plugin_name(full.substr(0, bar));
  const std::string command(full.substr(bar + 1));

  const PermissionCheck* permissions = app_.context().permissions.get();
  if (!permissions) {
    invoke.responder.reject(plugin_name + "." + command +
                            " not allowed: the program carries no permission set");
    return;
  }
  // Without a webview, the origin has empty labels and does not count as local.
  const CallOrigin origin{invoke.webview ? invoke.webview->window_label() : std::string_view(),
                          invoke.webview ? invoke.webview->label() : std::string_view(),
                          invoke.webview && invoke.webview->is_local_origin()};
  // The permission check comes before the plug-in lookup, so a call to an unknown plug-in gets the
  // check's refusal whenever the check refuses.
  Result<CommandScope> scope = permissions->check(plugin_name, command, origin);
  if (!scope) {
    invoke.responder.reject(scope.error());
    return;
  }
  invoke.scope = std::move(scope.value());

  if (!commands_.has_plugin(plugin_name)) {
    invoke.responder.reject("plugin " + plugin_name + " not found");
    return;
  }
  // Runs with the scope the check granted, already stored in the call.
  const Command* found = commands_.find(plugin_name, command);
  if (!found) {
    invoke.responder.reject("Command " + command + " not found in plugin " + plugin_name);
    return;
  }
  CommandTable::run(*found, invoke);
}

}  // namespace vh::host
