/*
 * Tests the update library's functions directly against the loopback service. check_for_update is
 * run with manifests, versions, headers and endpoint fallbacks, and download_update with its
 * progress events and size cap. verify_update_signature is run with the right and the wrong key,
 * and install_update with an environment that really runs the installer. Each test writes its
 * scenario files first, then calls the function and compares results, error texts and the requests
 * the service logged.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <chrono>

#include "update/install.hpp"
#include "update/minisign.hpp"
#include "update/update_download.hpp"
#include "update_service_fixture.hpp"

namespace vh::update {
namespace {

// The client is 1.1.3: a 204 means no update even with a 9.0.0 body, an equal version is not
// newer, and v1.0.9 is older.
TEST_F(UpdateService, CheckAnswersNullWhenNothingNewerIsOffered) {
  scenario("no-content", {{"status", 204}, {"body", manifest("9.0.0").dump()}});
  scenario("same", {{"body", manifest("1.1.3").dump()}});
  scenario("older", {{"body", manifest("v1.0.9").dump()}});
  for (const char* name : {"no-content", "same", "older"}) {
    // A successful check with an empty value means no update, which is distinct from a failed
    // check.
    auto found = check_for_update(check_request({url(name)}));
    ASSERT_TRUE(found.ok()) << name << ": " << found.error();
    EXPECT_FALSE(found.value().has_value()) << name;
  }
}

TEST_F(UpdateService, CheckOffersANewerVersionWithItsInfo) {
  // The manifest is raw text with a leading v, so the answer below shows how it is normalised.
  scenario("newer", {{"body", R"({"version":"v1.2.0","platforms":{"linux-x86_64":{
      "url":")" + url("installer") +
                                  R"(","signature":"c2ln"}}})"}});
  take_requests();
  auto found = check_for_update(check_request({url("newer")}));
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found.value().has_value());
  const Update& update = *found.value();
  EXPECT_EQ(update.download_url, url("installer"));
  // rawJson is the manifest as parsed, with its keys printed in sorted order, while version loses
  // its v; date and body are null because the manifest has neither pub_date nor notes.
  EXPECT_EQ(update_info_json(3, update),
            R"({"rid":3,"currentVersion":"1.1.3","version":"1.2.0","date":null,"body":null,)"
            R"("rawJson":{"platforms":{"linux-x86_64":{"signature":"c2ln","url":")" +
                url("installer") + R"("}},"version":"v1.2.0"}})");

  // The check sends Accept application/json and a User-Agent carrying the current version.
  const auto requests = take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["Accept"], "application/json");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "varnholt-updater/1.1.3");
}

TEST_F(UpdateService, CheckSendsTheCallsHeadersAndFillsPlaceholders) {
  scenario("tmpl", {{"status", 204}});
  take_requests();
  CheckRequest request =
      check_request({url("tmpl?t={{target}}&a={{arch}}&v=%7B%7Bcurrent_version%7D%7D")});
  request.current_version = SemVer::parse("1.1.3+7").value();
  // A caller's header that differs only in case replaces the default Accept instead of adding a
  // second one.
  request.options.headers = {{"accept", "application/vnd.varnholt+json"}, {"X-Canal", "beta"}};
  ASSERT_TRUE(check_for_update(request).ok());
  const auto requests = take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/tmpl?t=linux&a=x86_64&v=1.1.3%2B7");
  EXPECT_EQ(requests[0]["headers"]["accept"], "application/vnd.varnholt+json");
  EXPECT_FALSE(requests[0]["headers"].contains("Accept"));
  EXPECT_EQ(requests[0]["headers"]["X-Canal"], "beta");
}

TEST_F(UpdateService, CheckFailuresGiveTheirTexts) {
  scenario("server-error", {{"status", 500}, {"body", manifest("9.0.0").dump()}});
  scenario("not-json", {{"body", "<html>maintenance</html>"}});
  scenario("other-platform",
           {{"body", R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":")" +
                         url("installer") + R"(","signature":"s"}}})"}});
  // Flat form, with a pub_date that cannot be read as a date.
  scenario("bad-date", {{"body", R"({"version":"2.0.0","pub_date":"hier","url":")" +
                                     url("installer") + R"(","signature":"s"})"}});
  struct Case {
    std::vector<std::string> endpoints;
    std::string error;
  };
  // A 500 answer and a missing scenario give the same text, a body that is not JSON passes on the
  // parser's own message, and an empty endpoint list has its own text.
  const Case cases[] = {
      {{url("server-error")}, "Could not fetch a valid release JSON from the remote"},
      {{url("missing")}, "Could not fetch a valid release JSON from the remote"},
      {{url("not-json")},
       "error decoding response body: parse error at line 1, column 1: syntax error while parsing "
       "value - invalid literal; last read: '<'"},
      {{url("other-platform")},
       "the platform `linux-x86_64` was not found on the response `platforms` object"},
      {{url("bad-date")}, "invalid value for `pub_date`: the 'year' component could not be parsed"},
      {{}, "Updater does not have any endpoints set."},
  };
  for (const Case& c : cases) {
    auto found = check_for_update(check_request(c.endpoints));
    ASSERT_FALSE(found.ok()) << c.error;
    EXPECT_EQ(found.error(), c.error);
  }
}

TEST_F(UpdateService, CheckMovesToTheNextEndpointAfterAFailedRequest) {
  scenario("flat", {{"body", Json{{"version", "2.0.0"},
                                  {"notes", "Nouveautés"},
                                  {"pub_date", "2026-12-01T10:00:00+01:00"},
                                  {"url", url("installer")},
                                  {"signature", "c2ln"}}
                                 .dump()}});
  // On its own, this endpoint's failure gives the request error, which starts with its URL.
  const std::string refused = "https://127.0.0.1:1/unreachable";
  auto alone = check_for_update(check_request({refused}));
  ASSERT_FALSE(alone.ok());
  EXPECT_EQ(alone.error().rfind("error sending request for url (" + refused + "): ", 0), 0u)
      << alone.error();

  // With a refused endpoint and a failing one ahead of it, the check moves on and takes the flat
  // manifest from the third; its pub_date and notes come back as date and body.
  auto found = check_for_update(check_request({refused, url("server-error"), url("flat")}));
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found.value().has_value());
  const Update& update = *found.value();
  EXPECT_EQ(update.download_url, url("installer"));
  const std::string info = update_info_json(1, update);
  EXPECT_NE(
      info.find(R"("version":"2.0.0","date":"2026-12-01T10:00:00+01:00","body":"Nouveautés")"),
      std::string::npos)
      << info;
}

// Everything the download sent on the page's channel.
struct EventLog {
  // Each message on the channel is parsed as JSON and kept in order; the sink captures this, so
  // the log must outlive the download call.
  UpdateEventSink sink() {
    return [this](const std::string& message) { events.push_back(Json::parse(message)); };
  }
  std::vector<Json> events;
};

// Only the versions and the URL are set, with no signature, so these tests exercise downloading
// alone.
Update update_at(const std::string& download) {
  Update update;
  update.current_version = SemVer::parse("1.1.3").value();
  update.version = SemVer::parse("1.2.0").value();
  update.download_url = download;
  return update;
}

// 300 KiB is served with and without a length: Started carries the size or null, and the Progress
// chunks between the first and last events add up to the whole body.
TEST_F(UpdateService, DownloadReportsStartedProgressFinished) {
  const std::string bytes(300 * 1024, 'u');
  body_file("big.bin", bytes);
  scenario("sized", {{"body_file", "big.bin"}});
  scenario("unsized", {{"body_file", "big.bin"}, {"length", "none"}});
  for (const char* name : {"sized", "unsized"}) {
    EventLog log;
    take_requests();
    auto downloaded = download_update(update_at(url(name)), {}, log.sink());
    ASSERT_TRUE(downloaded.ok()) << downloaded.error();
    EXPECT_EQ(std::string(downloaded.value().begin(), downloaded.value().end()), bytes);
    ASSERT_GE(log.events.size(), 3u);
    EXPECT_EQ(log.events.front()["event"], "Started");
    EXPECT_EQ(log.events.front()["data"]["contentLength"],
              std::string(name) == "sized" ? Json(bytes.size()) : Json(nullptr));
    std::uint64_t total = 0;
    for (std::size_t i = 1; i + 1 < log.events.size(); ++i) {
      EXPECT_EQ(log.events[i]["event"], "Progress");
      total += log.events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(total, bytes.size());
    EXPECT_EQ(log.events.back(), Json::parse(R"({"event":"Finished"})"));
    // Downloads ask for application/octet-stream.
    EXPECT_EQ(take_requests().at(0)["headers"]["Accept"], "application/octet-stream");
  }
}

// An empty body sends no Started and no Progress, only Finished.
TEST_F(UpdateService, EmptyDownloadSendsOnlyFinished) {
  scenario("empty", {{"body", ""}});
  EventLog log;
  auto downloaded = download_update(update_at(url("empty")), {}, log.sink());
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  EXPECT_TRUE(downloaded.value().empty());
  EXPECT_EQ(log.events, std::vector<Json>{Json::parse(R"({"event":"Finished"})")});
}

// A 404 fails before any event, with the status and its reason in the text.
TEST_F(UpdateService, DownloadStatusErrorNamesTheStatus) {
  EventLog log;
  auto downloaded = download_update(update_at(url("missing")), {}, log.sink());
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error(), "`Download request failed with status: 404 Not Found`");
  EXPECT_TRUE(log.events.empty());
}

// The service announces kMaxUpdateBytes + 1 bytes, one over the 512 MiB cap, and the download is
// refused on that announcement before any event, even though only 8 MiB would stream.
TEST_F(UpdateService, AnnouncedLengthOverTheCapIsRefusedBeforeTheBody) {
  scenario("huge", {{"stream_bytes", 8 * 1024 * 1024}, {"length", kMaxUpdateBytes + 1}});
  EventLog log;
  auto downloaded = download_update(update_at(url("huge")), {}, log.sink());
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error(),
            "The update is larger than the 512 MiB limit and was not downloaded");
  EXPECT_TRUE(log.events.empty());
}

TEST_F(UpdateService, UnannouncedBodyIsCutOffWhenItPassesTheCap) {
  const std::uint64_t cap = 1024 * 1024;
  const std::uint64_t offered = 64 * 1024 * 1024;
  scenario("endless", {{"stream_bytes", offered}, {"length", "chunked"}});
  // Removes any byte count left by an earlier run, so the wait below sees only this run's count.
  fs::remove(scenarios_ / "endless.sent");
  EventLog log;
  auto downloaded = download_update(update_at(url("endless")), {}, log.sink(), cap);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error(), "The update is larger than the 1 MiB limit and was not downloaded");
  std::uint64_t received = 0;
  for (const Json& event : log.events) {
    if (event["event"] == "Progress") received += event["data"]["chunkLength"].get<std::uint64_t>();
    EXPECT_NE(event["event"], "Finished");
  }
  EXPECT_LE(received, cap);
  // The service saw the connection go long before it had sent everything.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits up to 20 seconds for the service's count of bytes sent, then requires fewer than half of
  // the 64 MiB, which shows the client dropped the connection early.
  while (!fs::exists(scenarios_ / "endless.sent") && std::chrono::steady_clock::now() < give_up) {
    ::usleep(20000);
  }
  EXPECT_LT(std::stoull(read_text(scenarios_ / "endless.sent")), offered / 2);
}

// Starts the installer for real and waits for it, in place of the detached start.
InstallEnvironment running_environment(const fs::path& temp_root, bool& exited) {
  // mkdtemp replaces the six X characters with unique ones, so each call makes a new folder under
  // temp_root.
  InstallEnvironment environment;
  environment.make_temp_dir = [temp_root](const std::string& prefix) -> Result<fs::path> {
    std::string pattern = (temp_root / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return fail("mkdtemp failed");
    return fs::path(pattern);
  };
  // Runs the installer through the shell and waits for it; a non-zero exit becomes an installer
  // failure.
  environment.launch = [](const std::string& program, const std::vector<std::string>& args) {
    std::string command = shell_quote(program);
    for (const std::string& arg : args) command += " " + shell_quote(arg);
    return run(command) == 0 ? Status() : Status(fail("installer failed"));
  };
  // exited is captured by reference, so it must outlive every use of the environment.
  environment.exit_process = [&exited] { exited = true; };
  return environment;
}

TEST_F(UpdateService, VerifiedZipInstallerRunsWithTheUpdateWords) {
  test::ScratchDir work;
  const fs::path record = work / "args.txt";
  const std::string script =
      "#!/bin/sh\nprintf '%s ' \"$@\" > " + shell_quote(record.string()) + "\n";
  // The notes come first and setup.msi after setup.exe; setup.exe is the one that runs, and all
  // the entries are unpacked into the working folder.
  const std::string zip =
      make_zip(work.path(),
               Json::array({Json::array({"LISEZMOI.txt", "x"}), Json::array({"setup.exe", script}),
                            Json::array({"setup.msi", "not reached"})}));
  body_file("update.zip", zip);
  scenario("update-zip", {{"body_file", "update.zip"}});
  scenario(
      "offer-zip",
      {{"body",
        Json{{"version", "1.2.0"}, {"url", url("update-zip")}, {"signature", sign(zip)}}.dump()}});

  auto found = check_for_update(check_request({url("offer-zip")}));
  ASSERT_TRUE(found.ok() && found.value().has_value());
  const Update& update = *found.value();
  EventLog log;
  auto bytes = download_update(update, {}, log.sink());
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // install_update takes no signature, so verification has to happen before it.
  ASSERT_TRUE(verify_update_signature(bytes.value(), pubkey(), update.signature).ok());

  bool exited = false;
  // The folder prefix comes from the package name and the version passed here, which is what the
  // loop below looks for.
  auto installed = install_update(bytes.value(), "Varnholt Installer", update.version.to_string(),
                                  running_environment(work.path(), exited));
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_TRUE(exited);
  // The script records each argument followed by a space.
  EXPECT_EQ(read_text(record), "/P /R /UPDATE /ARGS ");
  bool found_folder = false;
  for (const auto& entry : fs::directory_iterator(work.path())) {
    if (entry.path().filename().string().rfind("Varnholt Installer-1.2.0-updater-", 0) == 0) {
      found_folder = true;
      EXPECT_TRUE(fs::exists(entry.path() / "setup.exe"));
      EXPECT_TRUE(fs::exists(entry.path() / "setup.msi"));
    }
  }
  EXPECT_TRUE(found_folder);
}

// The script is served as a plain body in the per-platform form and signed with the other key; the
// download succeeds, and only verification against main's public key fails.
TEST_F(UpdateService, SignatureFromAnotherKeyStopsBeforeTheDisk) {
  const std::string script = "#!/bin/sh\nexit 0\n";
  body_file("installer.sh", script);
  scenario("installer-sh", {{"body_file", "installer.sh"}});
  scenario(
      "offer-other-key",
      {{"body", Json{{"version", "1.2.0"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", url("installer-sh")}, {"signature", sign(script, "other")}}}}}}
                    .dump()}});
  auto found = check_for_update(check_request({url("offer-other-key")}));
  ASSERT_TRUE(found.ok() && found.value().has_value());
  EventLog log;
  auto bytes = download_update(*found.value(), {}, log.sink());
  ASSERT_TRUE(bytes.ok());
  auto verified = verify_update_signature(bytes.value(), pubkey(), found.value()->signature);
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error(),
            "The signature was created with a different key than the one provided");
}

}  // namespace
}  // namespace vh::update
