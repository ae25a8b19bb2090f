// Downloads from servers that stop answering: a cancel still ends them, and without one the
// connect and idle limits do.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "scripted_server.hpp"
#include "support.hpp"

namespace vh::test {
namespace {

using namespace std::chrono_literals;
using Stage = ScriptedServer::Stage;

// A cancel is seen within about a second; this only bounds a hang.
constexpr auto kAnswerBound = 5s;

// Where the transfer stands when the server stops, and the client's text for a time-out there.
struct Stall {
  const char* name;
  ScriptedServer::Script script;
  bool has_head;  // the client has the head (and so its file) when the server stops
  std::string (*timeout_text)(const std::string& url);
};

void PrintTo(const Stall& c, std::ostream* out) {
  *out << c.name;
}

std::string send_error(const std::string& url) {
  return "error sending request for url (" + url + ")";
}
std::string decode_error(const std::string&) {
  return "error decoding response body";
}

std::vector<Stall> stalls() {
  return {
      {"NeverConnects", {Stage::kNeverConnects, "", ""}, false, send_error},
      {"ConnectedButNeverAccepted", {Stage::kNeverAccepted, "", ""}, false, send_error},
      {"RequestNeverAnswered", {Stage::kAccepted, "", ""}, false, send_error},
      {"StallAfterTheHead", {Stage::kAccepted, ok_head(1000), ""}, true, decode_error},
      {"StallMidBody", {Stage::kAccepted, ok_head(1000) + pattern(300), ""}, true, decode_error},
  };
}

class DownloadStall : public testing::TestWithParam<Stall> {
 protected:
  // Waits for the call to be registered, for the server to stop at its stage and, past the head,
  // for the client to have taken it: the entry holds the announced length and, a moment later
  // on the client's thread, the file is created.
  void wait_for_the_stall() {
    ASSERT_TRUE(eventually([&] { return flag_of(state, kGameId) != nullptr; }));
    ASSERT_TRUE(server.wait_reached());
    if (GetParam().has_head) {
      ASSERT_TRUE(eventually([&] {
        auto entry = entry_of(state, kGameId);
        return entry && entry->total == 1000 && exists_no_follow(path);
      }));
    }
  }

  // The call answers `text` within `bound` and leaves no file, registration or connection.
  void expect_answer(std::chrono::seconds bound, const std::string& text) {
    ASSERT_EQ(running.wait_for(bound), std::future_status::ready);
    auto answer = running.get();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), text);
    EXPECT_FALSE(exists_no_follow(path));
    EXPECT_EQ(flag_of(state, kGameId), nullptr);
    EXPECT_FALSE(entry_of(state, kGameId).has_value());
    if (GetParam().script.stage == Stage::kAccepted) {
      EXPECT_TRUE(server.wait_client_gone());
    }
  }

  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> log;
  std::future<Result<std::string>> running;
  // Declared after the call: closing the server first ends a call that would hang.
  ScriptedServer server{GetParam().script};
  const std::string path = dir / "game.tar.zst";
};

TEST_P(DownloadStall, CancelEndsTheCallAndReleasesEverything) {
  running = start_download(state, log, kGameId, server.url(), path);
  wait_for_the_stall();
  EXPECT_EQ(exists_no_follow(path), GetParam().has_head);
  cancel(state, kGameId);
  expect_answer(kAnswerBound, kCancelled);
}

TEST_P(DownloadStall, ASilentServerEndsTheCallWithTheClientsText) {
  // Short figures, and only the one that applies, so that the other cannot end the call.
  net::TransferLimits limits;
  if (GetParam().script.stage == Stage::kNeverConnects) {
    limits.connect_timeout = 300ms;
  } else {
    limits.idle_timeout = 1s;
  }
  running = start_download(state, log, kGameId, server.url(), path, limits);
  expect_answer(10s, GetParam().timeout_text(server.url()));
  // The call did get as far as the stage being tested.
  EXPECT_TRUE(server.wait_reached());
}

INSTANTIATE_TEST_SUITE_P(Stages, DownloadStall, testing::ValuesIn(stalls()),
                         [](const auto& info) { return std::string(info.param.name); });

// The limits bound silence, not the length of a download: a slow but steady one completes.
TEST(DownloadLimits, ASlowSteadyTransferOutlastsBothLimits) {
  TempDir dir;
  AppState state;
  EventLog<DownloadProgress> log;
  const std::string path = dir / "game.tar.zst";
  net::TransferLimits limits;
  limits.connect_timeout = 300ms;
  limits.idle_timeout = 1s;
  // About two seconds, a kilobyte every 50 ms.
  auto answer = start_download(state, log, kGameId,
                               fixture_server().http("/trickle?size=40000&chunk=1000&interval=50"),
                               path, limits)
                    .get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(read_file(path), pattern(40000));
}

}  // namespace
}  // namespace vh::test
