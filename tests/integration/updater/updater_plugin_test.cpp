/*
 * Drives the updater plug-in through its command interface against the loopback update service.
 * Each test sets endpoints and the trusted public key in a stub app's context, starts the plug-in,
 * and calls check, download, install or download_and_install through a recording sink that waits
 * for the first answer. Install effects go to an InstallLog instead of creating real folders,
 * launching and exiting, except where a test swaps in the platform temp folder or the real
 * plug-in. A check answers a resource id that later commands pass back, and download answers a
 * second id for the kept bytes.
 */
#include "app/updater_plugin.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "host/app.hpp"
#include "host/webview.hpp"
#include "host_doubles.hpp"
#include "platform/temp_dir.hpp"
#include "temp_env.hpp"
#include "update_service_fixture.hpp"

namespace vh::update {
namespace {

// The plug-in's own side: the host it runs in and the program's adapter.
using namespace vh::host;
using vh::make_updater_plugin;

// What an install through the plug-in did, in place of the system.
struct InstallLog {
  // The hooks capture this, so the log must outlive every plug-in given the environment; each hook
  // takes the mutex before it touches the fields it records.
  InstallEnvironment environment(const fs::path& temp_root) {
    InstallEnvironment environment;
    environment.make_temp_dir = [this, temp_root](const std::string& prefix) -> Result<fs::path> {
      std::lock_guard lock(mutex);
      // A fixed "test01" replaces random characters, so the folder name is predictable: the prefix
      // built from the package name and 1.2.0 gives the name checked in the first test.
      folder = temp_root / (prefix + "test01");
      fs::create_directories(folder);
      return folder;
    };
    environment.launch = [this](const std::string& program, const std::vector<std::string>& args) {
      std::lock_guard lock(mutex);
      launched = program;
      launch_args = args;
      // Launching starts nothing and reports success, so an install goes on to call exit_process.
      return Status();
    };
    // exit_process only sets a flag, so the test process keeps running after a successful install.
    environment.exit_process = [this] {
      std::lock_guard lock(mutex);
      exited = true;
    };
    return environment;
  }
  std::mutex mutex;
  fs::path folder;
  std::string launched;
  std::vector<std::string> launch_args;
  bool exited = false;
};

class UpdaterPlugin : public UpdateService {
 protected:
  // Every test starts from package version 1.1.3 and the single endpoint url("offer"), which each
  // test fills with its own scenario.
  void SetUp() override {
    app_.context_.package.name = "Varnholt Installer";
    app_.context_.package.version = SemVer::parse("1.1.3").value();
    configure({url("offer")});
  }

  // The plug-in takes its endpoints and the base64 public key of the main pair from the updater
  // entry; configure must come before started_plugin, because the configuration is read at
  // initialize.
  void configure(const std::vector<std::string>& endpoints) {
    app_.context_.config.plugins = {{"updater", {{"endpoints", endpoints}, {"pubkey", pubkey()}}}};
  }

  std::unique_ptr<Plugin> started_plugin() {
    return started_plugin(log_.environment(work_.path()));
  }

  std::unique_ptr<Plugin> started_plugin(InstallEnvironment environment) {
    auto plugin = make_updater_plugin(std::move(environment));
    plugin->initialize(app_);
    return plugin;
  }

  // Sends one command the way the page would, named plugin:updater|command, then waits up to 60
  // seconds for the first answer; no answer becomes the string "no answer", so the comparison
  // fails visibly instead of hanging.
  Json call(Plugin& plugin, const std::string& command, const Json& args) {
    auto sink = std::make_shared<test::RecordingSink>();
    Invoke invoke;
    invoke.command = "plugin:updater|" + command;
    invoke.body = args;
    invoke.responder = Responder(sink);
    invoke.app = &app_;
    invoke.webview = webview_;
    EXPECT_TRUE(test::run_plugin_command(plugin, command, invoke));
    const std::optional<std::string> answer = sink->wait_for_first(std::chrono::seconds(60));
    return answer ? Json::parse(*answer) : Json("no answer");
  }

  // Offers 1.2.0 as a zip holding an installer script and another file, signed by `key`.
  void offer_zip(const char* key = "main") {
    // setup.exe is a shell script that exits 0 and comes first; setup.msi is extra content that
    // the install does not launch.
    const std::string zip =
        make_zip(work_.path(), Json::array({Json::array({"setup.exe", "#!/bin/sh\nexit 0\n"}),
                                            Json::array({"setup.msi", "x"})}));
    body_file("plugin-update.zip", zip);
    scenario("plugin-update-zip", {{"body_file", "plugin-update.zip"}});
    // The offer is in the flat form with a leading v and notes; check answers the version as 1.2.0
    // and the notes as body.
    scenario("offer", {{"body", Json{{"version", "v1.2.0"},
                                     {"notes", "Corrections"},
                                     {"url", url("plugin-update-zip")},
                                     {"signature", sign(zip, key)}}
                                    .dump()}});
  }

  // work_ is each test's scratch folder, used both for building zips and as the InstallLog temp
  // root.
  test::ScratchDir work_;
  test::StubApp<test::ThreadRuntime> app_;
  std::shared_ptr<test::RecordingWebview> webview_ = std::make_shared<test::RecordingWebview>();
  InstallLog log_;
};

TEST_F(UpdaterPlugin, CheckThenDownloadAndInstallStartsTheInstaller) {
  offer_zip();
  auto plugin = started_plugin();
  // check answers an id for the update; download_and_install takes it back together with channel
  // 7, the number under which the recording webview collects progress events.
  const Json info = call(*plugin, "check", Json::object());
  ASSERT_TRUE(info.contains("ok")) << info;
  EXPECT_EQ(info["ok"]["currentVersion"], "1.1.3");
  EXPECT_EQ(info["ok"]["version"], "1.2.0");
  EXPECT_EQ(info["ok"]["body"], "Corrections");
  EXPECT_EQ(info["ok"]["date"], nullptr);

  const Json done = call(*plugin, "download_and_install",
                         {{"rid", info["ok"]["rid"]}, {"onEvent", "__CHANNEL__:7"}});
  EXPECT_EQ(done, Json::parse(R"({"ok":null})"));
  EXPECT_EQ(log_.folder.filename(), "Varnholt Installer-1.2.0-updater-test01");
  EXPECT_EQ(log_.launched, (log_.folder / "setup.exe").string());
  // The installer gets exactly these four words, the same ones the service test sees from a real
  // run.
  EXPECT_EQ(log_.launch_args, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
  EXPECT_TRUE(log_.exited);

  // At least three events: Started first and Finished last, with progress in between.
  const std::vector<Json> events = webview_->delivered_to(7);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_EQ(events.back(), Json::parse(R"({"event":"Finished"})"));
}

TEST_F(UpdaterPlugin, SeparateDownloadKeepsTheBytesForInstall) {
  offer_zip();
  auto plugin = started_plugin();
  const Json info = call(*plugin, "check", Json::object());
  ASSERT_TRUE(info.contains("ok")) << info;
  const Json update_rid = info["ok"]["rid"];
  const Json bytes_rid =
      call(*plugin, "download", {{"rid", update_rid}, {"onEvent", "__CHANNEL__:3"}});
  ASSERT_TRUE(bytes_rid.contains("ok") && bytes_rid["ok"].is_number()) << bytes_rid;

  // Each number must name the kind of resource its argument takes.
  const Json swapped =
      call(*plugin, "install", {{"rid", bytes_rid["ok"]}, {"bytesRid", update_rid}});
  // The refusal names the first id, which is of the wrong kind, and nothing is launched.
  EXPECT_EQ(swapped, Json({{"err", "resource id " + bytes_rid["ok"].dump() + " is invalid"}}));
  EXPECT_TRUE(log_.launched.empty());

  // With both ids in their places, install succeeds from the kept bytes and launches from the
  // log's folder.
  EXPECT_EQ(call(*plugin, "install", {{"rid", update_rid}, {"bytesRid", bytes_rid["ok"]}}),
            Json::parse(R"({"ok":null})"));
  EXPECT_EQ(log_.launched, (log_.folder / "setup.exe").string());
}

// A 204 answer makes check answer ok null; 42 was never handed out, so it is refused with its
// number in the text.
TEST_F(UpdaterPlugin, NoUpdateAnswersNullAndAnUnknownRidIsRefused) {
  scenario("offer", {{"status", 204}});
  auto plugin = started_plugin();
  EXPECT_EQ(call(*plugin, "check", Json::object()), Json::parse(R"({"ok":null})"));
  EXPECT_EQ(call(*plugin, "download_and_install", {{"rid", 42}, {"onEvent", "__CHANNEL__:1"}}),
            Json::parse(R"({"err":"resource id 42 is invalid"})"));
}

// The zip is signed with the other key while the plug-in trusts main, so the install fails before
// make_temp_dir is ever called: the log's folder stays empty and no exit is requested.
TEST_F(UpdaterPlugin, SignatureFromAnotherKeyLeavesNothingOnDisk) {
  offer_zip("other");
  auto plugin = started_plugin();
  const Json info = call(*plugin, "check", Json::object());
  ASSERT_TRUE(info.contains("ok")) << info;
  const Json failed = call(*plugin, "download_and_install",
                           {{"rid", info["ok"]["rid"]}, {"onEvent", "__CHANNEL__:7"}});
  EXPECT_EQ(
      failed,
      Json({{"err", "The signature was created with a different key than the one provided"}}));
  EXPECT_TRUE(log_.folder.empty());
  EXPECT_FALSE(log_.exited);
}

// Names in `folder`.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Every refused update takes its working folder with it, whatever it had unpacked there before
// the refusal, and answers the same text as it always did.
TEST_F(UpdaterPlugin, RefusedUpdatesLeaveNoWorkingFolder) {
  // The 4000 padding bytes make the installer entry long enough that the corrupt-zip case can cut
  // 100 bytes into its data.
  const std::string script = "#!/bin/sh\nexit 0\n" + std::string(4000, '#');
  // Release notes, then `entry`: the notes are unpacked before the entry is met.
  const auto notes_then = [this](const Json& entry) {
    return make_zip(work_.path(), Json::array({Json::array({"LISEZMOI.txt", "notes"}), entry}));
  };
  const std::string sound =
      make_zip(work_.path(), Json::array({Json::array({"setup.exe", script})}));
  const std::string notes_and_installer = notes_then(Json::array({"setup.exe", script}));
  // An absolute entry path inside the test's own folder, so the check after each case can see
  // whether unpacking wrote outside the working folder.
  const fs::path absolute = work_ / "escape.exe";
  // status is what the download URL answers, and key signs the body, so the other-key case fails
  // verification.
  struct Case {
    const char* name;
    std::string body;
    std::string error;
    const char* key = "main";
    int status = 200;
  };
  // A setup.exe stored as a link, one in a sub-folder, or none at all each counts as no installer
  // in the archive; unsafe paths are named in the text.
  const Case cases[] = {
      {"climbing-entry", notes_then(Json::array({"../escape.exe", script})),
       "unsafe path in the archive: ../escape.exe"},
      {"absolute-entry", notes_then(Json::array({absolute.string(), script})),
       "unsafe path in the archive: " + absolute.string()},
      {"link-entry", notes_then(Json::array({"setup.exe", "/bin/sh", "link"})),
       kBinaryNotInArchive},
      {"no-installer", make_zip(work_.path(), Json::array({Json::array({"LISEZMOI.txt", "x"})})),
       kBinaryNotInArchive},
      {"installer-in-a-sub-folder", notes_then(Json::array({"bin/setup.exe", script})),
       kBinaryNotInArchive},
      {"installer-for-windows", notes_then(Json::array({"setup.exe", "MZ for another system"})),
       kInvalidBinaryFormat},
      // Cut inside the installer's data, after the notes.
      {"corrupt-zip", notes_and_installer.substr(0, notes_and_installer.find("#!/bin/sh") + 100),
       "Truncated ZIP file data"},
      {"other-key", sound, "The signature was created with a different key than the one provided",
       "other"},
      {"download-refused", sound, "`Download request failed with status: 404 Not Found`", "main",
       404},
  };

  // The system's temporary folder, as the program finds it, is a fresh one of the test's own.
  const fs::path temp = work_ / "temp";
  // temp is made once and reused, so each case must leave it empty again.
  fs::create_directory(temp);
  InstallEnvironment environment = log_.environment(work_.path());
  // Here make_temp_dir makes real folders with the platform helper under TMPDIR, so what a refusal
  // leaves behind can be seen on disk.
  environment.make_temp_dir = [](const std::string& prefix) {
    return platform::make_temp_directory(prefix);
  };
  auto plugin = started_plugin(environment);
  // Each run writes its own download scenario and a fresh offer, so the one plug-in instance
  // checks again for every case.
  const auto download_and_install = [&](const std::string& name, const std::string& body,
                                        const char* key, int status) {
    body_file(name + ".zip", body);
    scenario(name, {{"status", status}, {"body_file", name + ".zip"}});
    scenario(
        "offer",
        {{"body",
          Json{{"version", "1.2.0"}, {"url", url(name)}, {"signature", sign(body, key)}}.dump()}});
    // TMPDIR points at temp for the check and install of this case.
    const test::ScopedEnv temp_folder("TMPDIR", temp.string());
    const Json info = call(*plugin, "check", Json::object());
    // A failed check is returned as it is, so a case that fails too early still shows its text in
    // the comparison.
    if (!info.contains("ok")) return info;
    return call(*plugin, "download_and_install",
                {{"rid", info["ok"]["rid"]}, {"onEvent", "__CHANNEL__:7"}});
  };
  for (const Case& c : cases) {
    EXPECT_EQ(download_and_install(c.name, c.body, c.key, c.status), Json({{"err", c.error}}))
        << c.name;
    // After every refused case temp is empty and nothing exists at the absolute path, not even a
    // dangling link, which symlink_status would still find.
    EXPECT_EQ(names_in(temp), std::vector<std::string>{}) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(absolute))) << c.name;
  }
  // None of the refused cases reached launch or exit.
  EXPECT_TRUE(log_.launched.empty());
  EXPECT_FALSE(log_.exited);

  // An update that starts keeps its folder there: the installer runs from it.
  EXPECT_EQ(download_and_install("starts", notes_and_installer, "main", 200),
            Json::parse(R"({"ok":null})"));
  // The successful case keeps exactly one folder, named from the package, the version and the
  // updater prefix, with the notes still unpacked beside the installer.
  const std::vector<std::string> kept = names_in(temp);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rfind("Varnholt Installer-1.2.0-updater-", 0), 0u) << kept[0];
  EXPECT_EQ(log_.launched, (temp / kept[0] / "setup.exe").string());
  EXPECT_TRUE(fs::exists(temp / kept[0] / "LISEZMOI.txt"));
}

// The service is outside input: an answer with one member nested far deeper than the JSON
// library's recursive copy and output can take is refused, and the plug-in goes on answering.
TEST_F(UpdaterPlugin, AnswerNestedTooDeepIsRefusedAndTheNextCheckWorks) {
  // A flat offer that would be valid on its own.
  const Json offer = {{"version", "1.2.0"}, {"url", url("installer")}, {"signature", "c2ln"}};
  std::string deep_answer = offer.dump();
  // Inserts the extra member before the closing brace: 200000 opening brackets, then 200000
  // closing ones, far past the 128 levels the error text names.
  deep_answer.insert(deep_answer.size() - 1,
                     ",\"extra\":" + std::string(200000, '[') + std::string(200000, ']'));
  scenario("offer", {{"body", deep_answer}});
  auto plugin = started_plugin();
  EXPECT_EQ(call(*plugin, "check", Json::object()),
            Json({{"err", "error decoding response body: JSON nested deeper than 128 levels"}}));

  // With the plain offer written back, the same plug-in answers again, and rawJson holds the
  // manifest as it was parsed.
  scenario("offer", {{"body", offer.dump()}});
  const Json info = call(*plugin, "check", Json::object());
  ASSERT_TRUE(info.contains("ok")) << info;
  EXPECT_EQ(info["ok"]["rawJson"], offer);
}

// Header names and values of the call go on the wire as they are: a line break in one would add
// a header line of its own. They are refused as the HTTP plug-in refuses them, before any request.
TEST_F(UpdaterPlugin, HeadersThatWouldAddALineAreRefusedBeforeAnyRequest) {
  // The 204 offer means a sound check answers ok null.
  scenario("offer", {{"status", 204}});
  auto plugin = started_plugin();
  struct Case {
    Json headers;
    std::string error;
  };
  // Both header forms are covered, an object of name to value and an array of pairs, with CR LF, a
  // lone LF and a lone CR in a value, and CR LF in a name.
  const Case cases[] = {
      {{{"X-Canal", "beta\r\nX-Injected: yes"}}, "invalid header value for X-Canal"},
      {Json::array({Json::array({"X-Canal", "beta\nX-Injected: yes"})}),
       "invalid header value for X-Canal"},
      {Json::array({Json::array({"X-Canal", "beta\rX-Injected: yes"})}),
       "invalid header value for X-Canal"},
      {Json::array({Json::array({"X-Injected: yes\r\nX-Canal", "beta"})}),
       "invalid header name: X-Injected: yes\r\nX-Canal"},
  };
  // Empties the request log so only requests made by these calls are counted.
  take_requests();
  for (const Case& c : cases) {
    EXPECT_EQ(call(*plugin, "check", {{"headers", c.headers}}), Json({{"err", c.error}}))
        << c.headers;
  }
  // None of the refused calls reached the service.
  EXPECT_TRUE(take_requests().empty());

  // A sound header does reach the service.
  EXPECT_EQ(call(*plugin, "check", {{"headers", {{"X-Canal", "beta"}}}}),
            Json::parse(R"({"ok":null})"));
  const auto requests = take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["X-Canal"], "beta");
  EXPECT_FALSE(requests[0]["headers"].contains("X-Injected"));
}

TEST_F(UpdaterPlugin, EmptyConfigurationAndInsecureEndpoint) {
  // With no endpoints, initialize succeeds and the check itself reports that none are set.
  configure({});
  auto plugin = started_plugin();
  EXPECT_EQ(call(*plugin, "check", Json::object()),
            Json({{"err", "Updater does not have any endpoints set."}}));

  // An http endpoint is refused during initialize: the process exits with code 101 and the message
  // on stderr, so it has to run as a death test.
  configure({"http://127.0.0.1:1/api/?action=getUpdate"});
  EXPECT_EXIT(started_plugin(), testing::ExitedWithCode(101),
              "error while running the application: The configured updater endpoint must use a "
              "secure protocol like `https`.");
}

// The plug-in as the program builds it: the installer is started detached and the process ends
// with code 0, without answering the page.
TEST_F(UpdaterPlugin, RealInstallStartsTheInstallerAndExitsWithZero) {
  // With the threadsafe style, the death test runs the test binary again to execute the statement
  // instead of only forking the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test runs this body again in a new process: both must share the record folder.
  if (std::getenv("VH_UPDATER_TEST_RECORD") == nullptr) {
    ::setenv("VH_UPDATER_TEST_RECORD", work_.path().c_str(), 1);
  }
  // Both processes therefore use the same folder for the record and as TMPDIR, so the parent can
  // read what the child's installer wrote.
  const fs::path record_dir = std::getenv("VH_UPDATER_TEST_RECORD");
  ::setenv("TMPDIR", record_dir.c_str(), 1);
  const fs::path record = record_dir / "installer-args.txt";
  // The script writes its arguments, each followed by |, to a .part file and then renames it, so
  // the parent never reads a half-written record.
  const std::string script = "#!/bin/sh\nprintf '%s|' \"$@\" > " + shell_quote(record.string()) +
                             ".part && mv " + shell_quote(record.string()) + ".part " +
                             shell_quote(record.string()) + "\n";
  const std::string zip = make_zip(work_.path(), Json::array({Json::array({"setup.exe", script})}));
  body_file("real.zip", zip);
  scenario("real-zip", {{"body_file", "real.zip"}});
  scenario(
      "offer",
      {{"body",
        Json{{"version", "1.2.0"}, {"url", url("real-zip")}, {"signature", sign(zip)}}.dump()}});

  // make_updater_plugin without an environment uses the real one, so a successful install ends the
  // child process with code 0 and call never returns.
  EXPECT_EXIT(
      {
        auto plugin = make_updater_plugin();
        plugin->initialize(app_);
        const Json info = call(*plugin, "check", Json::object());
        if (info.contains("ok") && info["ok"].is_object()) {
          call(*plugin, "download_and_install",
               {{"rid", info["ok"]["rid"]}, {"onEvent", "__CHANNEL__:1"}});
        }
        std::_Exit(3);  // only reached when the install answered instead of ending the process
      },
      testing::ExitedWithCode(0), "");

  // The installer runs detached: a generous bound for a busy machine.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 20 ms for up to 20 seconds for the detached installer's record.
  while (!fs::exists(record) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Four words, each followed by |, as the script writes them.
  EXPECT_EQ(read_text(record), "/P|/R|/UPDATE|/ARGS|");
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace vh::update
