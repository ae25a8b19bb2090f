/*
 * Tests how program commands are routed and answered. The fixture's call() builds an invocation
 * against one shared FakeApp with a fresh recording sink, runs it through run_program_command and
 * notes how many answers arrived before it returned and whether the responder was still open.
 * reply() then runs the tasks queued on app.runtime_ and reads the single answer. Names that match
 * no command exactly are declined and left for the host. Bad arguments are answered with a message
 * and change no state. Long commands are queued whole, while short ones answer before the call
 * returns.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../../support/fake_app.hpp"
#include "../../support/temp_env.hpp"

namespace vh {
namespace {

using test::FakeApp;
using test::RecordingSink;

class Dispatcher : public ::testing::Test {
 protected:
  // Runs one call; returns whether it was handled.
  bool call(std::string command, host::InvokeBody args = Json::object()) {
    // A new sink for each call keeps the envelopes of an earlier call in the same test apart from
    // this one's; reply() reads only this sink.
    sink = std::make_shared<RecordingSink>();
    auto invoke = test::make_invoke(app, sink, std::move(command), std::move(args));
    // run_program_command answers false only for a name it does not handle; an argument error
    // still counts as handled and returns true.
    const bool handled = test::run_program_command(invoke);
    // Counted as soon as the call returns, before any queued task runs, so it tells whether the
    // command answered on the calling thread.
    answered_during_call = sink->envelopes().size();
    // Read from the local invocation after the call; the long-command test expects false here even
    // though no answer has been sent yet.
    left_unanswered = !invoke.responder.answered();
    return handled;
  }
  // The answer, once the tasks handed to the worker pool have run.
  test::Reply reply() {
    // std::exchange moves the queue out and leaves the member empty, so the loop runs over its own
    // copy, tasks queued meanwhile are not run here, and a later reply() starts from an empty
    // queue.
    for (auto& task : std::exchange(app.runtime_.tasks, {})) task();
    return test::single_reply(*sink);
  }

  // Shared by every call in a test, so state planted in app_state before a call is what the
  // command sees.
  FakeApp app;
  std::shared_ptr<RecordingSink> sink;
  std::size_t answered_during_call = 0;
  bool left_unanswered = false;
};

class UnknownName : public Dispatcher, public ::testing::WithParamInterface<std::string> {};

// Each name differs from a real command by case, one letter, a space, a suffix, a prefix or an
// embedded NUL; it must be declined with nothing sent and the invocation left open.
TEST_P(UnknownName, IsLeftToTheHostUntouched) {
  EXPECT_FALSE(call(GetParam()));
  EXPECT_EQ(answered_during_call, 0u);
  EXPECT_TRUE(left_unanswered);
}

// The last value is built with an explicit length of 11 so the NUL stays inside the name; matching
// must compare the whole string and not stop at the NUL.
INSTANTIATE_TEST_SUITE_P(Table, UnknownName,
                         ::testing::Values("", "get_confi", "get_conf", "Get_config", "GET_CONFIG",
                                           "get_config ", " get_config", "get_configs",
                                           "save_confiG", "extract_fil3", "download_filx",
                                           "cancel_actioN", "xxxxxxxxxxxxx", "open_directorY",
                                           "open_directoryy", "delete_directoryy",
                                           "delete_directory__", "get_active_download",
                                           "get_active_downloadss", "plugin:fs|read_file",
                                           std::string("get_config\0", 11)));

// The list is read from the shared map at call time: first it is empty and gives an empty array,
// then it holds the one entry planted below.
TEST_F(Dispatcher, GetActiveDownloadsListsCopiesOfTheEntries) {
  ASSERT_TRUE(call("get_active_downloads"));
  EXPECT_EQ(reply().value, Json::array());

  (*app.app_state.active_downloads.lock().value())["g1"] =
      ActiveDownload{"g1", DownloadStatus::Extracting, 5, 10, 50.0f};
  // This second call sees the entry planted above because app_state is shared across calls within
  // the test.
  ASSERT_TRUE(call("get_active_downloads"));
  const auto answer = reply();
  EXPECT_TRUE(answer.ok);
  // The entry's 5 and 10 come back as downloaded and total, 50.0f as percentage 50.0, and the
  // status as its name.
  EXPECT_EQ(answer.value, Json::parse(R"([{"id":"g1","status":"Extracting","downloaded":5,)"
                                      R"("total":10,"percentage":50.0}])"));
}

TEST_F(Dispatcher, CancelActionRaisesTheFlagAndDropsTheEntry) {
  const auto flag = make_cancel_flag();
  (*app.app_state.cancel_flags.lock().value())["g1"] = flag;
  (*app.app_state.active_downloads.lock().value())["g1"] = ActiveDownload{"g1"};

  ASSERT_TRUE(call("cancel_action", Json{{"id", "g1"}}));
  const auto answer = reply();
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  // The test holds the same flag pointer the map holds, so the raised flag is visible here.
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(app.app_state.cancel_flags.lock().value()->count("g1"), 1u);  // the job removes it
  // Unlike the flag, the download entry is dropped by the command itself.
  EXPECT_TRUE(app.app_state.active_downloads.lock().value()->empty());

  // An id with neither a flag nor an entry still answers ok.
  ASSERT_TRUE(call("cancel_action", Json{{"id", "unknown"}}));
  EXPECT_TRUE(reply().ok);
}

// One malformed invocation: the command, its arguments (a JSON object or a byte payload), and the
// exact error text expected back.
struct ArgumentCase {
  std::string command;
  host::InvokeBody args;
  std::string message;
};

class ArgumentError : public Dispatcher, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentError, IsAnsweredAndNoBodyRuns) {
  // The config home points to a temporary folder, so any write by save_config would land where the
  // last expectation looks.
  test::TempDir home;
  test::ScopedEnv xdg("XDG_CONFIG_HOME", home.path().string());
  // A flag and an entry under id 5 let the checks below see whether cancel_action ran anyway; the
  // "Id" key and integer 5 cases aim at this id.
  const auto flag = make_cancel_flag();
  (*app.app_state.cancel_flags.lock().value())["5"] = flag;
  (*app.app_state.active_downloads.lock().value())["5"] = ActiveDownload{"5"};

  EXPECT_TRUE(call(GetParam().command, GetParam().args));
  const auto answer = reply();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json(GetParam().message));
  EXPECT_FALSE(flag->load());
  EXPECT_EQ(app.app_state.active_downloads.lock().value()->size(), 1u);
  // No config folder may appear: the argument check stops save_config before anything reaches the
  // disk.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "varnholt-installer"));
}

// A byte payload instead of JSON: commands that read a key refuse it, while get_config, which
// reads none, accepts it.
const std::vector<std::uint8_t> kBytes{1, 2, 3};

// Each message names the key and the command, then the cause: a missing key (keys match
// case-sensitively), a wrong JSON type, or a byte payload. For save_config, the config reader's
// own message follows, for example a three-element array or installed_games given as a map.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentError,
    ::testing::Values(
        ArgumentCase{"cancel_action", Json::object(),
                     "invalid args `id` for command `cancel_action`: command cancel_action "
                     "missing required key id"},
        ArgumentCase{"cancel_action", Json{{"Id", "5"}},
                     "invalid args `id` for command `cancel_action`: command cancel_action "
                     "missing required key id"},
        ArgumentCase{"cancel_action", Json{{"id", 5}},
                     "invalid args `id` for command `cancel_action`: invalid type: integer `5`, "
                     "expected a string"},
        ArgumentCase{"cancel_action", kBytes,
                     "invalid args `id` for command `cancel_action`: command cancel_action "
                     "expected a value for key id but the IPC call used a bytes payload"},
        ArgumentCase{"delete_directory", Json{{"path", nullptr}},
                     "invalid args `path` for command `delete_directory`: invalid type: null, "
                     "expected a string"},
        ArgumentCase{"open_directory", Json{{"path", Json::array()}},
                     "invalid args `path` for command `open_directory`: invalid type: sequence, "
                     "expected a string"},
        ArgumentCase{"open_directory", Json::object(),
                     "invalid args `path` for command `open_directory`: command open_directory "
                     "missing required key path"},
        ArgumentCase{"save_config", Json{{"config", nullptr}},
                     "invalid args `config` for command `save_config`: invalid type: null, "
                     "expected struct AppConfig"},
        ArgumentCase{"save_config", Json{{"config", "x"}},
                     "invalid args `config` for command `save_config`: invalid type: string "
                     "\"x\", expected struct AppConfig"},
        ArgumentCase{"save_config", Json{{"config", Json::object()}},
                     "invalid args `config` for command `save_config`: missing field "
                     "`default_install_path`"},
        ArgumentCase{"save_config", Json{{"config", Json::parse(R"(["/g",[],0])")}},
                     "invalid args `config` for command `save_config`: invalid length 3, "
                     "expected fewer elements in array"},
        ArgumentCase{"save_config",
                     Json{{"config", Json::parse(R"({"default_install_path":"/g",)"
                                                 R"("installed_games":{}})")}},
                     "invalid args `config` for command `save_config`: invalid type: map, "
                     "expected a sequence"},
        ArgumentCase{"save_config", kBytes,
                     "invalid args `config` for command `save_config`: command save_config "
                     "expected a value for key config but the IPC call used a bytes payload"}));

TEST_F(Dispatcher, SavedConfigurationComesBackFromGetConfig) {
  test::TempDir home;
  test::ScopedEnv xdg("XDG_CONFIG_HOME", home.path().string());
  // installed_games mixes both game forms: a [uuid, path] pair, and an object whose fields come in
  // reverse order.
  const auto config = Json::parse(R"({"default_install_path":"/g","installed_games":)"
                                  R"([["a","/g/A"],{"path":"/g/B","uuid":"b"}]})");
  ASSERT_TRUE(call("save_config", Json{{"config", config}}));
  EXPECT_TRUE(reply().value.is_null());

  ASSERT_TRUE(call("get_config", kBytes));  // reads no key, so a bytes payload is fine
  // Compared as raw text, this also pins the envelope shape {"ok": value} and shows that every
  // game is written as an object with uuid before path.
  EXPECT_EQ(sink->envelopes().front(),
            R"({"ok":{"default_install_path":"/g","installed_games":[{"uuid":"a","path":"/g/A"},)"
            R"({"uuid":"b","path":"/g/B"}]}})");
}

TEST_F(Dispatcher, CommandFailureIsAnErrorString) {
  // A path of only whitespace passes the argument check because it is a string; the command itself
  // fails, and its message comes back as the error string.
  ASSERT_TRUE(call("delete_directory", Json{{"path", " \t"}}));
  const auto answer = reply();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json("Chemin vide"));
}

// The long commands answer nothing on the calling thread: the whole call moves into a task, which
// reads the arguments; a bad argument is answered from there.
// Removing a game folder is one of them: the window must not freeze while it runs.
TEST_F(Dispatcher, LongCommandsAreHandedOffUnread) {
  // Each call gets an empty object, so the first key is missing. Since nothing is answered during
  // the call, the error can only come from the queued task.
  for (const auto& [name, first_key] :
       {std::pair{"download_file", "id"}, {"extract_file", "id"}, {"delete_directory", "path"}}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(call(name, Json::object()));
    EXPECT_EQ(answered_during_call, 0u);
    EXPECT_FALSE(left_unanswered);  // the call went with the task
    // Exactly one task per call; reply() runs it and empties the queue, so the next turn of the
    // loop starts again from zero.
    ASSERT_EQ(app.runtime_.tasks.size(), 1u);
    EXPECT_EQ(reply().value,
              Json(std::string("invalid args `") + first_key + "` for command `" + name +
                   "`: command " + name + " missing required key " + first_key));
  }
}

// The other commands answer before the call returns.
TEST_F(Dispatcher, ShortCommandsAnswerOnTheCallingThread) {
  for (const char* name :
       {"save_config", "cancel_action", "open_directory", "get_active_downloads"}) {
    SCOPED_TRACE(name);
    // Each command gets the same {config: null}. Whatever the outcome (an error for most, a list
    // for get_active_downloads), one envelope is sent before call() returns and nothing is queued.
    EXPECT_TRUE(call(name, Json{{"config", nullptr}}));
    EXPECT_EQ(answered_during_call, 1u);
    EXPECT_TRUE(app.runtime_.tasks.empty());
  }
}

}  // namespace
}  // namespace vh
