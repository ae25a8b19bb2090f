/*
 * Drives engine::download_file against the shared fixture server, and against ScriptedServer
 * scripts that hold a transfer at a chosen stage until the test releases it. Success cases check
 * the written bytes and the progress events, and that the registry keeps an entry but drops the
 * cancel flag. Failure cases check the exact error text, and that the file, flag and entry are all
 * gone. Cancel and restart cases raise the cancel while the server is held and only then release
 * it. Registry cases run several start_download futures on one id, or on many ids, at once.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "app/engine/download.hpp"
#include "base/json.hpp"
#include "scripted_server.hpp"
#include "support.hpp"

namespace vh::test {
namespace {

using engine::download_file;

// The exact answer download_file gives on success; it repeats the destination path as it was
// passed in.
std::string success_text(const std::string& path) {
  return "Fichier téléchargé avec succès : " + path;
}

// One successful response from the fixture server: the route that serves it, the bytes the file
// must hold afterwards, and the total that every progress event and the entry must carry. The
// total is 0 for the chunked, empty and 204 cases.
struct Ok {
  const char* name;
  std::string route;
  std::string body;
  std::uint64_t total;  // announced length
};

// gtest shows a failing case by this name instead of dumping its fields, one of which can be a
// body of megabytes.
void PrintTo(const Ok& c, std::ostream* out) {
  *out << c.name;
}

class DownloadSuccess : public testing::TestWithParam<Ok> {};

TEST_P(DownloadSuccess, WritesTheBodyReportsEveryChunkAndKeepsTheEntry) {
  const Ok& c = GetParam();
  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> log;
  const std::string path = dir / "game.tar.zst";

  auto answer = download_file(state, log.sink(), kGameId, fixture_server().http(c.route), path);

  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), success_text(path));
  EXPECT_EQ(read_file(path), c.body);
  const auto events = log.events();
  // An empty body delivers no chunk, so there is no event; the loop then leaves previous at 0,
  // which matches the body size of 0.
  if (c.body.empty()) {
    EXPECT_TRUE(events.empty());
  }
  // Each event must report strictly more bytes than the one before it, and the last one must reach
  // the body size; for AnnouncedLength that is 3000000, whatever read sizes the client happens to
  // see.
  std::uint64_t previous = 0;
  for (const auto& event : events) {
    EXPECT_EQ(event.id, kGameId);
    EXPECT_EQ(event.total, c.total);
    EXPECT_GT(event.downloaded, previous);
    previous = event.downloaded;
  }
  EXPECT_EQ(previous, c.body.size());
  // The entry stays for the extraction; the flag is gone.
  EXPECT_EQ(flag_of(state, kGameId), nullptr);
  auto entry = entry_of(state, kGameId);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->status, DownloadStatus::Downloading);
  EXPECT_EQ(entry->downloaded, c.body.size());
  EXPECT_EQ(entry->total, c.total);
  // With an announced length the entry ends at 100 percent; with none (total 0) it stays at 0
  // rather than reaching 100.
  EXPECT_EQ(entry->percentage, c.total == 0 ? 0.0f : 100.0f);
}

// TenRedirects here, set against ElevenRedirects among the failures, puts the redirect limit at
// exactly ten. Partial206 shows that a 206 answer counts as success, with its length announced.
INSTANTIATE_TEST_SUITE_P(
    Responses, DownloadSuccess,
    testing::Values(Ok{"AnnouncedLength", "/data?size=3000000&chunk=65536", pattern(3000000),
                       3000000},
                    Ok{"ChunkedWithoutLength", "/chunked?size=200000", pattern(200000), 0},
                    Ok{"ChunkedWithTrailer", "/chunked?size=70000&trailer=1", pattern(70000), 0},
                    Ok{"EmptyBody", "/empty", "", 0}, Ok{"NoContent204", "/no-content", "", 0},
                    Ok{"Partial206", "/partial?size=5000", pattern(5000), 5000},
                    Ok{"TenRedirects", "/redirect?n=10", pattern(100), 100}),
    [](const auto& info) { return std::string(info.param.name); });

// A call that must fail: the URL handed to download_file and the whole error text it must answer.
struct Err {
  const char* name;
  std::string url;
  std::string answer;
};

void PrintTo(const Err& c, std::ostream* out) {
  *out << c.name;
}

class DownloadFailure : public testing::TestWithParam<Err> {};

TEST_P(DownloadFailure, AnswersTheClientTextAndWithdrawsTheRegistration) {
  const Err& c = GetParam();
  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> log;
  const std::string path = dir / "game.tar.zst";

  auto answer = download_file(state, log.sink(), kGameId, c.url, path);

  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), c.answer);
  // No file is left behind, even in the cut-off cases where part of the body reached the client
  // before the failure.
  EXPECT_FALSE(exists_no_follow(path));
  EXPECT_EQ(flag_of(state, kGameId), nullptr);
  EXPECT_FALSE(entry_of(state, kGameId).has_value());
}

// Built at run time because the fixture server's URLs carry its port. Send and redirect errors
// repeat the URL as given. A builder error carries the URL only when one could be formed, as for
// ftp, and not for NoScheme or NoHost.
std::vector<Err> failure_cases() {
  const auto& s = fixture_server();
  const std::string eleven = s.http("/redirect?n=11");
  const std::string missing = s.http("/status?code=404");
  // Port 1 on loopback, expected to have no listener, so the connect is refused rather than timing
  // out.
  const std::string refused = "http://127.0.0.1:1/x";
  return {
      {"ElevenRedirects", eleven, "error following redirect for url (" + eleven + ")"},
      {"NotFound", missing, "Échec du téléchargement : Erreur HTTP 404 Not Found"},
      {"ServerError", s.http("/status?code=503"),
       "Échec du téléchargement : Erreur HTTP 503 Service Unavailable"},
      {"CutOffBody", s.http("/cut?size=100000&send=30000"), "error decoding response body"},
      {"CutOffBeforeAnyByte", s.http("/cut?size=100000&send=0"), "error decoding response body"},
      {"UnknownScheme", "ftp://127.0.0.1/file", "builder error for url (ftp://127.0.0.1/file)"},
      {"NoScheme", "127.0.0.1/file.tar.zst", "builder error"},
      {"NoHost", "http://", "builder error"},
      {"ConnectionRefused", refused, "error sending request for url (" + refused + ")"},
      {"UnknownCertificateAuthority", s.https("/data?size=10"),
       "error sending request for url (" + s.https("/data?size=10") + ")"},
  };
}

INSTANTIATE_TEST_SUITE_P(Errors, DownloadFailure, testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The destination's folder is not created for the caller: opening the file fails with the OS
// message, and the registration is withdrawn just as for a network failure.
TEST(Download, MissingFolderAnswersWithTheSystemMessage) {
  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> log;
  const std::string path = dir / "absent/game.tar.zst";
  auto answer =
      download_file(state, log.sink(), kGameId, fixture_server().http("/data?size=10"), path);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Impossible de créer le fichier à '" + path +
                                "': No such file or directory (os error 2)");
  EXPECT_FALSE(entry_of(state, kGameId).has_value());
  EXPECT_EQ(flag_of(state, kGameId), nullptr);
}

// A file already at the path is truncated. Its 50000 'x' bytes give way to the 100-byte body, and
// nothing of the old content remains past it.
TEST(Download, ExistingFileIsEmptiedAndRewritten) {
  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> log;
  const std::string path = dir / "game.tar.zst";
  write_file(path, std::string(50000, 'x'));
  auto answer =
      download_file(state, log.sink(), kGameId, fixture_server().http("/data?size=100"), path);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(read_file(path), pattern(100));
}

// The fixture's certificate authority is accepted only through VARNHOLT_EXTRA_CA_FILE. Without it
// the same kind of URL fails, as UnknownCertificateAuthority shows.
TEST(Download, HttpsWithTheExtraCertificateAuthority) {
  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> log;
  const std::string path = dir / "game.tar.zst";
  ScopedEnv extra_ca("VARNHOLT_EXTRA_CA_FILE", fixture_server().ca_file);
  auto answer =
      download_file(state, log.sink(), kGameId, fixture_server().https("/data?size=700000"), path);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(read_file(path), pattern(700000));
}

TEST(Download, SendsAcceptAnyAndNoUserAgentOrEncoding) {
  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> log;
  // The marker query makes this request recognisable in the server's log. A second download then
  // fetches that log (/requests) as JSON, under another id, because the first id's finished entry
  // still refuses a new call.
  const std::string marker = "/data?size=1&marker=headers";
  ASSERT_TRUE(
      download_file(state, log.sink(), kGameId, fixture_server().http(marker), dir / "f").ok());
  ASSERT_TRUE(
      download_file(state, log.sink(), "other", fixture_server().http("/requests"), dir / "r")
          .ok());
  const Json seen = Json::parse(read_file(dir / "r"));
  bool found = false;
  // Every logged request with the marker path is checked for its headers; found ensures that at
  // least one was logged.
  for (const auto& request : seen) {
    if (request.at("path") != marker) continue;
    found = true;
    const auto& headers = request.at("headers");
    EXPECT_EQ(headers.value("Accept", ""), "*/*");
    EXPECT_FALSE(headers.contains("User-Agent"));
    EXPECT_FALSE(headers.contains("Accept-Encoding"));
  }
  EXPECT_TRUE(found);
}

// A sink that always fails. Each failure is written to stderr and the download carries on to the
// end, whereas a failed extraction event ends its call.
TEST(Download, EventFailureIsLoggedAndTheDownloadGoesOn) {
  TempDir dir;
  AppState state;
  const std::string path = dir / "game.tar.zst";
  int calls = 0;
  engine::DownloadProgressSink failing = [&](const DownloadProgress&) -> Status {
    ++calls;
    return fail("no listener");
  };
  testing::internal::CaptureStderr();
  auto answer = download_file(state, failing, kGameId,
                              fixture_server().http("/data?size=300000&chunk=100000"), path);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(read_file(path), pattern(300000));
  ASSERT_GT(calls, 0);
  std::string expected;
  // One line per failed event, so the captured stderr must be exactly calls copies of that line
  // and nothing else.
  for (int i = 0; i < calls; ++i) expected += "Error emitting event: no listener\n";
  EXPECT_EQ(err, expected);
}

// A cancel raised at one stage of a download. It is seen whatever arrives next, and also when
// nothing does (tests in download_stall_test.cpp): a cancelled download never answers success.
// The server holds at that stage until the cancel is raised, then sends the rest: what arrives
// next always arrives after the cancel, however fast or slow the machine.
struct CancelCase {
  const char* name;
  // The server's script: the stage to hold at, the bytes sent before the hold, and the bytes sent
  // once released.
  ScriptedServer::Script script;
  // The client has taken everything sent before the hold: a look at the registry and the events.
  std::function<bool(AppState&, const EventLog<DownloadProgress>&)> stage;
};

void PrintTo(const CancelCase& c, std::ostream* out) {
  *out << c.name;
}

class DownloadCancel : public testing::TestWithParam<CancelCase> {};

TEST_P(DownloadCancel, AnswersCancelledAndDeletesTheFile) {
  const CancelCase& c = GetParam();
  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> log;
  std::future<Result<std::string>> running;
  // Declared after the call: closing the server first ends a call that would hang.
  ScriptedServer server(c.script);
  const std::string path = dir / "game.tar.zst";
  running = start_download(state, log, kGameId, server.url(), path);
  ASSERT_TRUE(server.wait_reached());
  // wait_reached only says that the server is holding. The stage check also waits for the client
  // to have taken everything sent before the hold, so the cancel lands at the intended point.
  ASSERT_TRUE(eventually([&] { return c.stage(state, log); }));
  // Counted before the cancel, so that at most one further event is allowed below.
  const std::size_t events_at_cancel = log.size();
  cancel(state, kGameId);
  // Released only after the cancel, so every byte the server still has to send arrives after the
  // flag is raised.
  server.release();
  auto answer = running.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), kCancelled);
  EXPECT_FALSE(exists_no_follow(path));
  // An item that met the raised flag was dropped without an event.
  EXPECT_LE(log.size(), events_at_cancel + 1);
  EXPECT_EQ(flag_of(state, kGameId), nullptr);
  EXPECT_FALSE(entry_of(state, kGameId).has_value());
}

// Stage check for the cases that hold before any head is sent: the call has registered its flag,
// which needs nothing from the server.
bool registered(AppState& state, const EventLog<DownloadProgress>&) {
  return flag_of(state, kGameId) != nullptr;
}

// The client has written `bytes` of the body.
std::function<bool(AppState&, const EventLog<DownloadProgress>&)> written(std::size_t bytes) {
  // Looks only at the last event, so it is true once that event reports exactly bytes. For
  // example, written(30000) waits for the 30000 body bytes sent before the hold.
  return [bytes](AppState&, const EventLog<DownloadProgress>& log) {
    const auto events = log.events();
    return !events.empty() && events.back().downloaded == bytes;
  };
}

// A head with chunked coding and no Content-Length, so the body ends only with the chunk framing,
// and the announced total stays 0.
std::string chunked_head() {
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
}

std::vector<CancelCase> cancel_cases() {
  using Stage = ScriptedServer::Stage;
  // In AfterTheLastChunk the chunk size 1388 is hexadecimal for 5000, the length of the pattern it
  // frames. Only the terminating zero chunk is held back.
  return {
      {"WaitingForTheHead", {Stage::kAccepted, "", ok_head(1000) + pattern(1000)}, registered},
      {"WaitingForTheHeadOfAnEmptyBody", {Stage::kAccepted, "", ok_head(0)}, registered},
      {"MidBody",
       {Stage::kAccepted, ok_head(100000) + pattern(30000), pattern(100000).substr(30000)},
       written(30000)},
      // The whole body is written; only the end of the chunked coding is still to come.
      {"AfterTheLastChunk",
       {Stage::kAccepted, chunked_head() + "1388\r\n" + pattern(5000) + "\r\n", "0\r\n\r\n"},
       written(5000)},
      // The head has arrived (its length is in the entry), then the body after the cancel.
      {"AfterTheHead",
       {Stage::kAccepted, ok_head(4000), pattern(4000)},
       [](AppState& state, const EventLog<DownloadProgress>&) {
         auto entry = entry_of(state, kGameId);
         return entry && entry->total == 4000;
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Stages, DownloadCancel, testing::ValuesIn(cancel_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadRegistry, SecondDownloadOfARunningIdIsRefusedAndDisturbsNothing) {
  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> log;
  std::future<Result<std::string>> running;
  // Holds mid-body until the second call has been refused.
  ScriptedServer server({ScriptedServer::Stage::kAccepted, ok_head(20000) + pattern(2000),
                         pattern(20000).substr(2000)});
  const std::string path = dir / "game.tar.zst";
  running = start_download(state, log, kGameId, server.url(), path);
  ASSERT_TRUE(server.wait_reached());
  // One event means the first call is writing its body, so it is well under way when the second
  // call arrives.
  ASSERT_TRUE(eventually([&] { return log.size() >= 1; }));
  // Kept to show below that the refused call left the first call's registration untouched.
  const CancelFlag first_flag = flag_of(state, kGameId);
  EventLog<DownloadProgress> second_log;
  auto second = download_file(state, second_log.sink(), kGameId,
                              fixture_server().http("/data?size=5"), dir / "other");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Un téléchargement est déjà en cours pour ce jeu");
  // The refused call never opens its file, so nothing is created at dir/other.
  EXPECT_FALSE(exists_no_follow(dir / "other"));
  EXPECT_EQ(flag_of(state, kGameId), first_flag);
  server.release();
  auto answer = running.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(read_file(path), pattern(20000));
  // The finished download's entry still refuses a new one until it is cleared.
  auto again = download_file(state, second_log.sink(), kGameId,
                             fixture_server().http("/data?size=5"), dir / "other");
  ASSERT_FALSE(again.ok());
  // Neither refused call emitted an event on its own log.
  EXPECT_EQ(second_log.size(), 0u);
}

// A finished call keeps its entry, so calls that arrive after it has ended are refused too.
// Exactly one of the eight passes, however the threads are scheduled.
TEST(DownloadRegistry, OverlappingCallsForOneIdNeverBothPass) {
  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> log;
  constexpr int kCalls = 8;
  std::vector<std::future<Result<std::string>>> calls;
  for (int i = 0; i < kCalls; ++i) {
    calls.push_back(start_download(state, log, kGameId, fixture_server().http("/data?size=1000"),
                                   dir / ("file" + std::to_string(i))));
  }
  int passed = 0;
  for (auto& call : calls) {
    auto answer = call.get();
    if (answer.ok()) {
      ++passed;
    } else {
      EXPECT_EQ(answer.error(), "Un téléchargement est déjà en cours pour ce jeu");
    }
  }
  EXPECT_EQ(passed, 1);
}

// The old call is cancelled while it waits for its head, and a new call then registers the same
// id. When the old call finally answers, its clean-up must not remove the new call's flag or
// entry.
TEST(DownloadRegistry, ACancelledCallLeavesTheNewerCallsRegistrationAlone) {
  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> old_log, new_log;
  std::future<Result<std::string>> old_call, new_call;
  // The old call waits for its head; the newer one holds mid-body until the old one has answered.
  ScriptedServer old_server({ScriptedServer::Stage::kAccepted, "", ok_head(100) + pattern(100)});
  ScriptedServer new_server(
      {ScriptedServer::Stage::kAccepted, ok_head(100) + pattern(40), pattern(100).substr(40)});
  old_call = start_download(state, old_log, kGameId, old_server.url(), dir / "old");
  ASSERT_TRUE(old_server.wait_reached());
  cancel(state, kGameId);
  new_call = start_download(state, new_log, kGameId, new_server.url(), dir / "new");
  ASSERT_TRUE(new_server.wait_reached());
  // The cancel raised the old flag, so a registered flag that is not raised can only be the new
  // call's.
  ASSERT_TRUE(eventually([&] {
    auto flag = flag_of(state, kGameId);
    return flag && !flag->load();
  }));
  const CancelFlag new_flag = flag_of(state, kGameId);
  // The old call's head now arrives, after its cancel.
  old_server.release();
  auto old_answer = old_call.get();
  ASSERT_FALSE(old_answer.ok());
  EXPECT_EQ(old_answer.error(), kCancelled);
  // The newer call is still registered and still running.
  EXPECT_EQ(flag_of(state, kGameId), new_flag);
  ASSERT_TRUE(entry_of(state, kGameId).has_value());
  // The new call is still held mid-body, so its future is not ready yet.
  EXPECT_EQ(new_call.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  new_server.release();
  auto new_answer = new_call.get();
  ASSERT_TRUE(new_answer.ok()) << new_answer.error();
  EXPECT_EQ(read_file(dir / "new"), pattern(100));
  // 40 bytes sent before the hold and 60 after bring the entry to 100.
  EXPECT_EQ(entry_of(state, kGameId)->downloaded, 100u);
}

// A download cancelled and started again at the same path before the old call has answered. The
// old call's late head or its clean-up must leave the new call's file alone.
struct Restart {
  const char* name;
  ScriptedServer::Script old_server;
  bool old_call_has_written;  // the old call has its file when it is cancelled
};

void PrintTo(const Restart& c, std::ostream* out) {
  *out << c.name;
}

class DownloadRestart : public testing::TestWithParam<Restart> {};

// The old server sends only 'o' bytes and the new one sends the pattern, so any old byte that
// reached the path would show in the file comparisons.
TEST_P(DownloadRestart, TheOldCallNeverTouchesTheNewCallsFile) {
  const Restart& c = GetParam();
  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> old_log, new_log;
  std::future<Result<std::string>> old_call, new_call;
  // Declared after the calls: closing the servers first ends a call that would hang.
  ScriptedServer old_server(c.old_server);
  ScriptedServer new_server(
      {ScriptedServer::Stage::kAccepted, ok_head(1000) + pattern(400), pattern(1000).substr(400)});
  const std::string path = dir / "game.tar.zst";

  old_call = start_download(state, old_log, kGameId, old_server.url(), path);
  ASSERT_TRUE(old_server.wait_reached());
  // An event means the old call has already created its file at path when it is cancelled.
  if (c.old_call_has_written) {
    ASSERT_TRUE(eventually([&] { return old_log.size() > 0; }));
  }
  cancel(state, kGameId);
  new_call = start_download(state, new_log, kGameId, new_server.url(), path);
  ASSERT_TRUE(new_server.wait_reached());
  // The new call has written its first 400 bytes, the ones sent before its hold.
  ASSERT_TRUE(eventually([&] {
    const auto events = new_log.events();
    return !events.empty() && events.back().downloaded == 400;
  }));

  // The old call now gets its head, or the rest of its body, while the new call is writing.
  old_server.release();
  auto old_answer = old_call.get();
  ASSERT_FALSE(old_answer.ok());
  EXPECT_EQ(old_answer.error(), kCancelled);
  // After the old call has answered, the path still holds exactly the new call's 400 bytes: no 'o'
  // bytes, and not removed.
  EXPECT_EQ(read_file(path), pattern(400));

  new_server.release();
  auto new_answer = new_call.get();
  ASSERT_TRUE(new_answer.ok()) << new_answer.error();
  EXPECT_EQ(read_file(path), pattern(1000));
  ASSERT_TRUE(entry_of(state, kGameId).has_value());
  EXPECT_EQ(entry_of(state, kGameId)->downloaded, 1000u);
}

INSTANTIATE_TEST_SUITE_P(OldCallStages, DownloadRestart,
                         testing::Values(Restart{"OldCallMidBody",
                                                 {ScriptedServer::Stage::kAccepted,
                                                  ok_head(1000) + std::string(300, 'o'),
                                                  std::string(700, 'o')},
                                                 true},
                                         Restart{"OldCallWaitingForItsHead",
                                                 {ScriptedServer::Stage::kAccepted, "",
                                                  ok_head(1000) + std::string(1000, 'o')},
                                                 false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadRegistry, ManyDownloadsProgressAtOnce) {
  TempDir dir;
  AppState state;
  constexpr int kCount = 6;
  std::vector<EventLog<DownloadProgress>> logs(kCount);
  std::vector<std::future<Result<std::string>>> calls;
  // Each server holds mid-body until every download has shown progress: one download that
  // waited for another to finish would never show any.
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  for (int i = 0; i < kCount; ++i) {
    servers.push_back(std::make_unique<ScriptedServer>(
        ScriptedServer::Script{ScriptedServer::Stage::kAccepted, ok_head(40000) + pattern(1000),
                               pattern(40000).substr(1000)}));
    // Distinct ids and files, so the registry refuses none of the six calls.
    calls.push_back(start_download(state, logs[i], "id" + std::to_string(i), servers[i]->url(),
                                   dir / ("f" + std::to_string(i))));
  }
  ASSERT_TRUE(eventually([&] {
    for (auto& log : logs) {
      if (log.size() == 0) return false;
    }
    return true;
  }));
  for (auto& server : servers) server->release();
  for (int i = 0; i < kCount; ++i) {
    // Each body is 40000 bytes, 1000 sent before the hold and 39000 after it.
    auto answer = calls[i].get();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(read_file(dir / ("f" + std::to_string(i))), pattern(40000));
  }
}

}  // namespace
}  // namespace vh::test
