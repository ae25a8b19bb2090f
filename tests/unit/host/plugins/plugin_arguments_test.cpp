/*
 * Sends malformed arguments to commands of each plug-in and checks the one error envelope that
 * comes back. Each case makes a new plug-in, builds an Invoke named "plugin:<name>|<command>" with
 * a RecordingSink behind its responder, and runs it through run_plugin_command against a shared
 * StubApp and RecordingWebview. The expected text always starts "invalid args `<key>` for command
 * `<command>`:" and is followed by the type, range, missing-key or bytes-payload reason. The
 * answer may come from another thread, so the test waits for the first envelope before comparing.
 * The sink must then hold exactly one envelope, a JSON object whose only key is "err".
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/updater_plugin.hpp"
#include "host/plugins/dialog/dialog_plugin.hpp"
#include "host/plugins/event/event_plugin.hpp"
#include "host/plugins/fs/fs_plugin.hpp"
#include "host/plugins/http/http_plugin.hpp"
#include "host/plugins/opener/opener_plugin.hpp"
#include "host/plugins/path/path_plugin.hpp"
#include "host/plugins/process/process_plugin.hpp"
#include "host/plugins/resources/resources_plugin.hpp"
#include "host/plugins/window/window_plugins.hpp"
#include "host_doubles.hpp"

namespace vh::host {
namespace {

// A bad argument reaches no plug-in code: every plug-in answers it with the binder's text, the
// same words for the same mistake, and a wrong JSON type never escapes as a JSON library
// exception (formerly "the command failed: [json.exception...]" or no answer at all).
TEST(PluginArguments, BadArgumentsGetTheBindersText) {
  // make builds a new plug-in for the case, args is the raw body (JSON or bytes), and error is the
  // exact expected text.
  struct Case {
    std::function<std::unique_ptr<Plugin>()> make;
    std::string command;
    InvokeBody args;
    std::string error;
  };
  // Range limits are checked as well as types: -1 is refused as u32 and 2147483648 as i32. A bytes
  // body in place of a JSON object is reported against the first key the command needs.
  const std::vector<Case> cases = {
      // A resource id is a u32 everywhere.
      {make_resources_plugin, "close", Json{{"rid", "x"}},
       "invalid args `rid` for command `close`: invalid type: string \"x\", expected u32"},
      {make_http_plugin, "fetch_send", Json{{"rid", "x"}},
       "invalid args `rid` for command `fetch_send`: invalid type: string \"x\", expected u32"},
      {make_http_plugin, "fetch_cancel", Json{{"rid", -1}},
       "invalid args `rid` for command `fetch_cancel`: invalid type: integer `-1`, expected u32"},
      {make_fs_plugin, "read_text_file_lines_next", Json{{"rid", "x"}},
       "invalid args `rid` for command `read_text_file_lines_next`: invalid type: string \"x\", "
       "expected u32"},
      {[] { return make_updater_plugin(); }, "download",
       Json{{"rid", "x"}, {"onEvent", "__CHANNEL__:1"}},
       "invalid args `rid` for command `download`: invalid type: string \"x\", expected u32"},
      {make_event_plugin, "unlisten", Json{{"event", "a"}, {"eventId", "1"}},
       "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected u32"},
      // Types that used to throw inside the JSON library.
      {make_window_plugin, "monitor_from_point", Json{{"x", "a"}, {"y", 0}},
       "invalid args `x` for command `monitor_from_point`: invalid type: string \"a\", "
       "expected f64"},
      {make_fs_plugin, "mkdir", Json{{"path", "/nowhere"}, {"options", {{"recursive", "yes"}}}},
       "invalid args `options` for command `mkdir`: invalid type: string \"yes\", expected a "
       "boolean"},
      // Missing keys and bytes payloads, now with the key and the command in every plug-in.
      {make_dialog_plugin, "message", Json::object(),
       "invalid args `message` for command `message`: command message missing required key "
       "message"},
      {make_fs_plugin, "read_file", std::vector<std::uint8_t>{1},
       "invalid args `path` for command `read_file`: command read_file expected a value for key "
       "path but the IPC call used a bytes payload"},
      {make_http_plugin, "fetch", Json::object(),
       "invalid args `clientConfig` for command `fetch`: command fetch missing required key "
       "clientConfig"},
      {make_process_plugin, "exit", Json{{"code", 2147483648u}},
       "invalid args `code` for command `exit`: invalid type: integer `2147483648`, expected i32"},
      {make_path_plugin, "join", Json{{"paths", {"a", 1}}},
       "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string"},
      {make_path_plugin, "basename", Json{{"path", "a.txt"}, {"ext", 1}},
       "invalid args `ext` for command `basename`: invalid type: integer `1`, expected a string"},
      {make_opener_plugin, "open_url", Json{{"url", 5}},
       "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
      {make_opener_plugin, "reveal_item_in_dir", Json::object(),
       "invalid args `paths` for command `reveal_item_in_dir`: command reveal_item_in_dir missing "
       "required key paths"},
      {make_dialog_plugin, "open", Json{{"options", 5}},
       "invalid args `options` for command `open`: invalid type: integer `5`, expected struct "
       "DialogOptions"},
      {make_dialog_plugin, "open", Json{{"options", {{"filters", {{{"extensions", "txt"}}}}}}},
       "invalid args `options` for command `open`: invalid type: string \"txt\", expected a "
       "sequence"},
      {make_event_plugin, "emit_to", Json{{"target", 3}, {"event", "a"}},
       "invalid args `target` for command `emit_to`: invalid type: integer `3`, expected an event "
       "target"},
  };
  // Only the plug-ins are made per case. The app and the webview are shared across all cases.
  test::StubApp<test::ThreadRuntime> app;
  auto webview = std::make_shared<test::RecordingWebview>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + ": " + c.error);
    auto plugin = c.make();
    // A new sink for each case keeps envelopes from earlier cases out of the comparison.
    auto sink = std::make_shared<test::RecordingSink>();
    Invoke invoke;
    // The command name is built from the plug-in's own name, so it matches however that plug-in
    // names itself.
    invoke.command = "plugin:" + std::string(plugin->name()) + "|" + c.command;
    invoke.body = c.args;
    invoke.responder = Responder(sink);
    invoke.app = &app;
    invoke.webview = webview;
    // ASSERT_TRUE requires run_plugin_command to return true for every case.
    ASSERT_TRUE(test::run_plugin_command(*plugin, c.command, invoke));
    // Waits at most five seconds, so a command that never answers fails the test instead of
    // hanging it.
    ASSERT_TRUE(sink->wait_for_first(std::chrono::seconds(5)));
    // Exactly one envelope must arrive, the dump of an object whose "err" key holds the text.
    const std::vector<std::string> expected = {Json{{"err", c.error}}.dump()};
    EXPECT_EQ(sink->envelopes(), expected);
  }
}

}  // namespace
}  // namespace vh::host
