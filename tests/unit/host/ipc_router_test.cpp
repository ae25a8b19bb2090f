/*
 * Tests how IpcRouter routes call messages from a webview. The fixture builds a router over the
 * event, resources and probe plug-ins plus one own command, and `call` routes a message and parses
 * the one envelope its recording sink got. Own commands skip the permission check but are refused
 * to pages that are not local. Plug-in commands, written "plugin:name|command", first go through
 * TestPermissions, which records each question, and only then reach plug-in code, whose runs
 * ProbePlugin counts. The tests pin the error texts for malformed, too-deep, unknown, refused and
 * throwing calls, and check that the event and resources plug-ins act for the calling page.
 */
#include "host/ipc_router.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "base/json.hpp"
#include "host/plugins/event/event_plugin.hpp"
#include "host/plugins/resources/resources_plugin.hpp"
#include "host/worker_pool.hpp"
#include "host_doubles.hpp"

namespace vh::host {
namespace {

using FakeApp = test::StubApp<WorkerPool>;
using test::RecordingSink;
using test::RecordingWebview;

// Lets `probe.allowed` and the core plug-ins through for local pages; refuses everything else.
class TestPermissions : public PermissionCheck {
 public:
  // Each check appends "plugin|command@window/webview:local" or ":remote", so tests can assert
  // which calls reached the check, from which page and in what order.
  mutable std::vector<std::string> asked;
  Result<CommandScope> check(std::string_view plugin, std::string_view command,
                             const CallOrigin& origin) const override {
    asked.push_back(std::string(plugin) + "|" + std::string(command) + "@" +
                    std::string(origin.window_label) + "/" + std::string(origin.webview_label) +
                    (origin.local ? ":local" : ":remote"));
    // "ghost" counts as core, so plugin:ghost passes the check and the router's own "plugin ghost
    // not found" is the error that comes back.
    const bool core = plugin == "event" || plugin == "resources" || plugin == "ghost";
    // Only local pages pass. For probe, every command but "secret" passes, which lets a test show
    // that a refused command never runs.
    if (origin.local && (core || (plugin == "probe" && command != "secret"))) {
      CommandScope scope;
      // One allow entry, so a passed call can show that its scope reaches the command unchanged.
      scope.allow.push_back(Json{{"path", "$HOME"}});
      return scope;
    }
    return fail(std::string(plugin) + "." + std::string(command) + " not allowed by the test");
  }
};

class ProbePlugin : public Plugin {
 public:
  // Atomic because commands declared RunOn::kWorker increment it off the main thread.
  std::atomic<int> calls = 0;
  std::string_view name() const override { return "probe"; }
  void register_commands(CommandSet& commands) override {
    // Wraps each body so that `calls` counts every run before the body starts, including runs that
    // then throw.
    const auto raw = [&commands, this](const char* name, RunOn run_on,
                                       std::function<void(Invoke&)> body) {
      commands.add(name, Command{run_on, [this, body](Invoke& invoke) {
                                   ++calls;
                                   body(invoke);
                                 }});
    };
    raw("allowed", RunOn::kMainThread, [](Invoke& invoke) {
      invoke.responder.resolve(
          Json{{"scope", invoke.scope.allow}, {"args", std::get<Json>(invoke.body)}});
    });
    raw("secret", RunOn::kMainThread, [](Invoke& invoke) { invoke.responder.resolve("leaked"); });
    raw("throws", RunOn::kMainThread, [](Invoke&) { throw std::runtime_error("kaput"); });
    // Answers first and throws afterwards; the test expects the router to keep "first" and send no
    // second envelope.
    raw("answers_then_throws", RunOn::kMainThread, [](Invoke& invoke) {
      invoke.responder.resolve("first");
      throw std::runtime_error("kaput");
    });
    raw("throws_on_worker", RunOn::kWorker,
        [](Invoke&) { throw std::runtime_error("late kaput"); });
    // Throws an int rather than an exception, so there is no message to add after "the command
    // failed".
    raw("throws_other_on_worker", RunOn::kWorker, [](Invoke&) { throw 42; });
  }
};

class IpcRouterTest : public ::testing::Test {
 protected:
  IpcRouterTest() {
    permissions = std::make_shared<TestPermissions>();
    // Set before the router is built; NoPermissionSetRefusesPluginCalls clears it afterwards and
    // expects plug-in calls to be refused.
    app.context_.permissions = permissions;
    auto owned_probe = std::make_unique<ProbePlugin>();
    // Kept to read `calls` after the plug-in's ownership moves into the router; it is valid as
    // long as `router` holds the plug-in.
    probe = owned_probe.get();
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_event_plugin());
    plugins.push_back(make_resources_plugin());
    plugins.push_back(std::move(owned_probe));
    CommandTable own;
    // The only own command records its name in `handled`, so tests can tell whether an own handler
    // ran or was refused before running.
    own.own().add("get_config",
                  Command{RunOn::kMainThread, [this](Invoke& invoke) {
                            handled.push_back(invoke.command);
                            invoke.responder.resolve_json_text(R"({"default_install_path":""})");
                          }});
    router = std::make_unique<IpcRouter>(app, std::move(plugins), std::move(own));
  }

  // The one envelope the call was answered with, waiting for it when a worker answers.
  Json call(const std::string& message, std::shared_ptr<RecordingWebview> from = nullptr) {
    // A fresh sink per call, so envelopes from earlier calls never count towards this one.
    auto sink = std::make_shared<RecordingSink>();
    router->route(message, from ? from : page, Responder(sink));
    // Worker commands answer later, so this waits up to five seconds for the first envelope; the
    // size check then catches a second answer.
    EXPECT_TRUE(sink->wait_for_first(std::chrono::seconds(5))) << message;
    const auto envelopes = sink->envelopes();
    EXPECT_EQ(envelopes.size(), 1u) << message;
    // Returns a null Json when nothing arrived, so the failing test reports its mismatch instead
    // of reading an empty vector.
    return envelopes.empty() ? Json() : Json::parse(envelopes[0]);
  }
  // Gives the "err" member, or the string "<ok>" when the call succeeded, so an unexpected success
  // shows up as a readable mismatch.
  Json error_of(const std::string& message) { return call(message).value("err", Json("<ok>")); }

  FakeApp app;
  std::shared_ptr<TestPermissions> permissions;
  ProbePlugin* probe = nullptr;
  std::vector<std::string> handled;
  std::unique_ptr<IpcRouter> router;
  std::shared_ptr<RecordingWebview> page = std::make_shared<RecordingWebview>("main");
};

TEST_F(IpcRouterTest, OwnCommandsGoToTheHandlerWithoutPermissionCheck) {
  EXPECT_EQ(call(R"({"cmd":"get_config","args":{}})"),
            Json::parse(R"({"ok":{"default_install_path":""}})"));
  EXPECT_EQ(error_of(R"({"cmd":"nope","args":{}})"), "Command nope not found");
  // A message without "args" fails the same way as one with empty args.
  EXPECT_EQ(error_of(R"({"cmd":"nope"})"), "Command nope not found");
  EXPECT_EQ(handled, (std::vector<std::string>{"get_config"}));
  // Neither the known nor the unknown own command ever reached the permission check.
  EXPECT_TRUE(permissions->asked.empty());
}

TEST_F(IpcRouterTest, OwnCommandsRefusedToPagesFromElsewhere) {
  // The false flag makes the page not local; the check records it as ":remote", as the permission
  // test below shows.
  auto remote = std::make_shared<RecordingWebview>("main", false);
  EXPECT_EQ(call(R"({"cmd":"get_config","args":{}})", remote)["err"],
            "Command get_config not allowed: the page is not the program's own");
  EXPECT_TRUE(handled.empty());
}

TEST_F(IpcRouterTest, MalformedMessagesAreRejectedClearly) {
  // Not JSON, an array, no "cmd", a non-string "cmd", a "bytes" field that is not base64, and an
  // empty text; each error begins with "invalid call message".
  for (const char* message :
       {"garbage", "[1,2]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"x","bytes":"%%%"})", ""}) {
    SCOPED_TRACE(message);
    const Json err = error_of(message);
    ASSERT_TRUE(err.is_string());
    EXPECT_EQ(err.get<std::string>().rfind("invalid call message", 0), 0u);
  }
  EXPECT_TRUE(handled.empty());
  // "plugin:probe" has no "|command" part, which gets its own error prefix.
  EXPECT_EQ(
      error_of(R"({"cmd":"plugin:probe"})").get<std::string>().find("invalid plug-in command"), 0u);
}

// A value from the page too deep for the JSON library's recursive copy and output is refused
// before any command sees it, and the router goes on answering.
TEST_F(IpcRouterTest, ValuesNestedTooDeepAreRefusedBeforeAnyCommand) {
  // 200000 levels of nesting, far past the 128-level limit.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string messages[] = {
      R"({"cmd":"save_config","args":{"config":)" + deep + "}}",
      R"({"cmd":"plugin:resources|close","args":{"rid":)" + deep + "}}",
      R"({"cmd":"plugin:event|emit","args":{"event":"tick","payload":)" + deep + "}}",
      R"({"cmd":"plugin:probe|allowed","args":{"x":)" + deep + "}}",
  };
  for (const std::string& message : messages) {
    SCOPED_TRACE(message.substr(0, 40));
    // After each refusal an ordinary own call still gets its normal answer, so the router goes on
    // working.
    EXPECT_EQ(error_of(message), "invalid call message: JSON nested deeper than 128 levels");
    EXPECT_EQ(call(R"({"cmd":"get_config","args":{}})"),
              Json::parse(R"({"ok":{"default_install_path":""}})"));
  }
  EXPECT_EQ(probe->calls, 0);
  // One get_config per deep message, with the deep own command save_config never run.
  EXPECT_EQ(handled, std::vector<std::string>(std::size(messages), "get_config"));

  // The limit counts the envelope's own two levels.
  const std::string at_limit = std::string(126, '[') + std::string(126, ']');
  EXPECT_EQ(call(R"({"cmd":"plugin:probe|allowed","args":{"x":)" + at_limit + "}}")["ok"]["args"],
            Json({{"x", Json::parse(at_limit)}}));
  EXPECT_EQ(error_of(R"({"cmd":"plugin:probe|allowed","args":{"x":[)" + at_limit + "]}}"),
            "invalid call message: JSON nested deeper than 128 levels");
}

TEST_F(IpcRouterTest, PermissionCheckRunsBeforeAnyPluginCode) {
  EXPECT_EQ(error_of(R"({"cmd":"plugin:probe|secret","args":{}})"),
            "probe.secret not allowed by the test");
  EXPECT_EQ(probe->calls, 0);
  // A page that is not the program's own gets nothing, not even the core plug-ins.
  auto remote = std::make_shared<RecordingWebview>("main", false);
  EXPECT_EQ(call(R"({"cmd":"plugin:event|listen","args":{}})", remote)["err"],
            "event.listen not allowed by the test");
  // Only the two refused calls were asked about, in order, the second from the remote page.
  EXPECT_EQ(permissions->asked, (std::vector<std::string>{"probe|secret@main/main:local",
                                                          "event|listen@main/main:remote"}));
}

TEST_F(IpcRouterTest, PassedCallRunsWithItsScope) {
  EXPECT_EQ(call(R"({"cmd":"plugin:probe|allowed","args":{"x":1}})"),
            Json::parse(R"({"ok":{"scope":[{"path":"$HOME"}],"args":{"x":1}}})"));
}

TEST_F(IpcRouterTest, UnknownPluginOrCommandIsNamed) {
  EXPECT_EQ(error_of(R"({"cmd":"plugin:ghost|x","args":{}})"), "plugin ghost not found");
  EXPECT_EQ(error_of(R"({"cmd":"plugin:probe|nothing","args":{}})"),
            "Command nothing not found in plugin probe");
}

// A command that throws is answered exactly once, on the main thread or on a worker, and one
// that answered before throwing keeps its answer.
TEST_F(IpcRouterTest, ThrowingCommandStillAnswersExactlyOnce) {
  // The error text is "the command failed: " followed by the exception's message.
  EXPECT_EQ(error_of(R"({"cmd":"plugin:probe|throws","args":{}})"), "the command failed: kaput");
  EXPECT_EQ(call(R"({"cmd":"plugin:probe|answers_then_throws","args":{}})"),
            Json::parse(R"({"ok":"first"})"));
  EXPECT_EQ(error_of(R"({"cmd":"plugin:probe|throws_on_worker","args":{}})"),
            "the command failed: late kaput");
  EXPECT_EQ(error_of(R"({"cmd":"plugin:probe|throws_other_on_worker","args":{}})"),
            "the command failed");
  // All four throwing commands ran once each; none was skipped or run twice.
  EXPECT_EQ(probe->calls, 4);
}

TEST_F(IpcRouterTest, NoPermissionSetRefusesPluginCalls) {
  app.context_.permissions.reset();
  const Json err = error_of(R"({"cmd":"plugin:probe|allowed","args":{}})");
  EXPECT_NE(err.get<std::string>().find("not allowed"), std::string::npos);
  EXPECT_EQ(probe->calls, 0);
}

TEST_F(IpcRouterTest, BytesPayloadReachesTheCommand) {
  std::vector<std::uint8_t> seen;
  CommandTable own;
  own.own().add("upload", Command{RunOn::kMainThread, [&](Invoke& invoke) {
                                    seen = std::get<std::vector<std::uint8_t>>(invoke.body);
                                    invoke.responder.resolve(nullptr);
                                  }});
  // A router with no plug-ins and only the "upload" command, replacing the fixture's router.
  router = std::make_unique<IpcRouter>(app, std::vector<std::unique_ptr<Plugin>>{}, std::move(own));
  // "bytes" is base64, and "AAH/" decodes to the three bytes checked below; the command receives a
  // byte vector instead of Json.
  EXPECT_EQ(call(R"({"cmd":"upload","bytes":"AAH/"})"), Json::parse(R"({"ok":null})"));
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x00, 0x01, 0xFF}));
}

TEST_F(IpcRouterTest, EventPluginListensEmitsAndUnlistens) {
  // 77 is the page's handler id; every delivery for this listener carries it, as checked below.
  const Json listened = call(
      R"({"cmd":"plugin:event|listen","args":{"event":"tick","target":{"kind":"Any"},"handler":77}})");
  ASSERT_TRUE(listened["ok"].is_number_unsigned());
  const auto event_id = listened["ok"].get<std::uint32_t>();

  EXPECT_EQ(call(R"({"cmd":"plugin:event|emit","args":{"event":"tick","payload":{"n":1}}})"),
            Json::parse(R"({"ok":null})"));
  // An emit from the host side also reaches the listener.
  ASSERT_TRUE(app.events().emit("tick", "2"));
  EXPECT_EQ(call(R"({"cmd":"plugin:event|unlisten","args":{"event":"tick","eventId":)" +
                 std::to_string(event_id) + "}}"),
            Json::parse(R"({"ok":null})"));
  // Sent after unlisten, so only two deliveries reach the page: the page's own emit and the host's
  // "2".
  ASSERT_TRUE(app.events().emit("tick", "3"));

  const auto delivered = page->delivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].first, 77u);
  EXPECT_EQ(Json::parse(delivered[0].second),
            Json({{"event", "tick"}, {"id", event_id}, {"payload", {{"n", 1}}}}));
  EXPECT_EQ(Json::parse(delivered[1].second)["payload"], 2);
}

TEST_F(IpcRouterTest, EventPluginArgumentErrors) {
  struct Case {
    const char* message;
    const char* error;
  };
  // Each error names the argument and the command and then the reason; a bytes payload cannot
  // supply named arguments, and an unknown resource id is refused.
  const Case cases[] = {
      {R"({"cmd":"plugin:event|listen","args":{"handler":1}})",
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {R"({"cmd":"plugin:event|listen","args":{"event":"a"}})",
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {R"({"cmd":"plugin:event|listen","args":{"event":"a","handler":-1}})",
       "invalid args `handler` for command `listen`: invalid type: integer `-1`, expected u32"},
      {R"({"cmd":"plugin:event|unlisten","args":{"event":"a","eventId":"1"}})",
       "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected "
       "u32"},
      {R"({"cmd":"plugin:event|listen","bytes":"AA=="})",
       "invalid args `event` for command `listen`: command listen expected a value for key event "
       "but the IPC call used a bytes payload"},
      {R"({"cmd":"plugin:resources|close","args":{"rid":99}})", "resource id 99 is invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.message), c.error) << c.message;
  // Event names are checked, and a name with a space is refused.
  EXPECT_NE(error_of(R"({"cmd":"plugin:event|emit","args":{"event":"bad name"}})")
                .get<std::string>()
                .find("invalid event name"),
            std::string::npos);
}

TEST_F(IpcRouterTest, ResourcesPluginClosesTheCallersResource) {
  // The resource lives in the calling page's own table, and closing it through a call removes it,
  // so the lookup returns null.
  const auto rid = page->resources().add(std::make_shared<int>(1));
  EXPECT_EQ(call(R"({"cmd":"plugin:resources|close","args":{"rid":)" + std::to_string(rid) + "}}"),
            Json::parse(R"({"ok":null})"));
  EXPECT_EQ(page->resources().get<int>(rid), nullptr);
}

}  // namespace
}  // namespace vh::host
