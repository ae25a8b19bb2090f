// The HTTP client's own rules, against the real fixture server: every hop of a redirect chain
// passes the policy, the limit ends or answers a chain, a chunked body's trailer is no second
// head, and a hook that throws ends the transfer without unwinding through libcurl.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "http_server_process.hpp"
#include "net/session.hpp"

namespace vh::net {
namespace {

// Runs requests through a Session against a fixture server process that the suite starts once, in
// a temporary folder named for this process, and stops at the end. Helpers build loopback URLs on
// the server's HTTP port and parsed GET requests. run() wires hooks that record each head and
// append each chunk, so a test can compare hop checks, heads and body with what the fixture routes
// send. The hook test builds its own hooks instead, each throwing at one chosen stage, and checks
// how the failure is reported.
class SessionTest : public ::testing::Test {
 protected:
  // The folder name carries the process id, so two runs of the suite at once use different
  // folders. A non-empty error from start() aborts the setup.
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() / ("vh-net-" + std::to_string(::getpid()));
    std::string error;
    server_ = test::HttpServerProcess::start(dir_.string(), error);
    ASSERT_TRUE(error.empty()) << error;
  }
  // The error_code overload of remove_all does not throw, so a folder that is already gone does
  // not fail teardown.
  static void TearDownTestSuite() {
    server_.stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The expected hop targets and head URLs in the tests are built with this same helper, so they
  // must match the absolute URLs the session reports character for character.
  static std::string http(const std::string& route) {
    return "http://127.0.0.1:" + std::to_string(server_.http_port) + route;
  }

  // A URL that does not parse is recorded as a test failure, but a default Request is still
  // returned and the caller carries on.
  static Request get(const std::string& url) {
    Request request;
    auto parsed = Url::parse(url);
    EXPECT_TRUE(parsed.ok()) << url;
    if (parsed) request.url = parsed.value();
    return request;
  }

  // Runs the request, collecting every head handed over and the whole body.
  struct Run {
    // When this is empty, completed() is false; error() reads the value without checking, so call
    // it only after answer is known to be set.
    std::optional<TransferResult> answer;  // none: the session could not open
    bool completed() const { return answer && answer->ok(); }
    TransferError error() const { return answer->failure(); }
    std::vector<ResponseHead> heads;
    std::string body;
  };
  // Opens a fresh session on each call, so no state carries over between runs. If opening fails,
  // the returned Run has no answer and has empty heads and body.
  static Run run(const Request& request) {
    Run result;
    auto session = Session::open();
    EXPECT_TRUE(session.ok());
    if (!session) return result;
    TransferHooks hooks;
    hooks.on_head = [&result](const ResponseHead& head) -> Result<bool> {
      result.heads.push_back(head);
      return true;
    };
    hooks.on_chunk = [&result](std::string_view chunk) -> Status {
      result.body.append(chunk);
      return {};
    };
    result.answer = session->run(request, hooks);
    return result;
  }

  static inline std::filesystem::path dir_;
  static inline test::HttpServerProcess server_;
};

// With n=3 the chain goes n=3, n=2, n=1, then /data?size=100. The check sees the three targets as
// absolute URLs and never the starting one. Only the final 200 head reaches on_head.
TEST_F(SessionTest, EveryHopOfAChainPassesTheCheckWhichMayRefuseOne) {
  std::vector<std::string> seen;
  Request request = get(http("/redirect?n=3"));
  request.redirects.check_hop = [&seen](const std::string& target) -> Result<Url> {
    seen.push_back(target);
    return Url::parse(target);
  };
  const Run followed = run(request);
  ASSERT_TRUE(followed.completed());
  EXPECT_EQ(seen, (std::vector<std::string>{http("/redirect?n=2"), http("/redirect?n=1"),
                                            http("/data?size=100")}));
  ASSERT_EQ(followed.heads.size(), 1u);
  EXPECT_EQ(followed.heads[0].status, 200);
  EXPECT_EQ(followed.heads[0].url, http("/data?size=100"));
  EXPECT_EQ(followed.body.size(), 100u);

  // Refusing the middle hop ends the run as kStopped, carrying the check's own message. No final
  // response is reached, so no head is handed over.
  request.redirects.check_hop = [&](const std::string& target) -> Result<Url> {
    if (target == http("/redirect?n=1")) return fail("not that one: " + target);
    return Url::parse(target);
  };
  const Run refused = run(request);
  ASSERT_TRUE(refused.answer && !refused.completed());
  EXPECT_EQ(refused.error().kind, ErrorKind::kStopped);
  EXPECT_EQ(refused.error().message, "not that one: " + http("/redirect?n=1"));
  EXPECT_TRUE(refused.heads.empty());
}

// The chain needs three hops. A limit of two follows n=3 to n=2 to n=1 but not the Location from
// /redirect?n=1.
TEST_F(SessionTest, PastTheLimitAChainFailsOrAnswersWithTheRedirect) {
  Request request = get(http("/redirect?n=3"));
  request.redirects.max_redirects = 2;
  const Run failed = run(request);
  ASSERT_TRUE(failed.answer && !failed.completed());
  // text() wraps the starting URL, while message names the limit.
  EXPECT_EQ(failed.error().kind, ErrorKind::kRedirect);
  EXPECT_EQ(failed.error().text(),
            "error following redirect for url (" + http("/redirect?n=3") + ")");
  EXPECT_EQ(failed.error().message, "Maximum (2) redirects followed");
  EXPECT_TRUE(failed.heads.empty());

  // With fail_past_limit off, the run answers with the last response reached: the 302 from
  // /redirect?n=1, with its relative Location as the server sent it.
  request.redirects.fail_past_limit = false;
  const Run answered = run(request);
  ASSERT_TRUE(answered.completed());
  ASSERT_EQ(answered.heads.size(), 1u);
  EXPECT_EQ(answered.heads[0].status, 302);
  EXPECT_EQ(answered.heads[0].url, http("/redirect?n=1"));
  EXPECT_EQ(answered.heads[0].location(), "/data?size=100");

  // fail_past_limit is still false. A limit of zero follows nothing, so the only head is the first
  // response, from the starting URL.
  request.redirects.max_redirects = 0;
  const Run none = run(request);
  ASSERT_EQ(none.heads.size(), 1u);
  EXPECT_EQ(none.heads[0].url, http("/redirect?n=3"));
}

// The trailer fields after a chunked body end in an empty line, like a head: taking them for one
// would hand over a second head after the body.
TEST_F(SessionTest, AChunkedBodysTrailerIsNoSecondHead) {
  // A chunked response has no fixed length, so body_length stays empty. Exactly one head must
  // arrive for the 70000 bytes.
  const Run result = run(get(http("/chunked?size=70000&trailer=1")));
  ASSERT_TRUE(result.completed());
  ASSERT_EQ(result.heads.size(), 1u);
  EXPECT_FALSE(result.heads[0].body_length);
  EXPECT_EQ(result.body.size(), 70000u);
}

TEST_F(SessionTest, AHookThatThrowsEndsTheTransferInsteadOfUnwindingThroughLibcurl) {
  enum class Stage { kHead, kChunk, kTick };
  // The same 300000-byte route serves every stage. Each stage must reach its throwing hook before
  // the transfer ends.
  for (Stage stage : {Stage::kHead, Stage::kChunk, Stage::kTick}) {
    TransferHooks hooks;
    hooks.on_head = [stage](const ResponseHead&) -> Result<bool> {
      if (stage == Stage::kHead) throw std::runtime_error("head hook failed");
      return true;
    };
    hooks.on_chunk = [stage](std::string_view) -> Status {
      if (stage == Stage::kChunk) throw std::runtime_error("chunk hook failed");
      return {};
    };
    hooks.on_tick = [stage]() -> Status {
      if (stage == Stage::kTick) throw 42;  // not even a std::exception
      return {};
    };
    auto session = Session::open();
    ASSERT_TRUE(session.ok());
    const TransferResult answer = session->run(get(http("/data?size=300000")), hooks);
    ASSERT_FALSE(answer.ok()) << static_cast<int>(stage);
    const TransferError error = answer.failure();
    EXPECT_TRUE(error.thrown());
    // A std::exception gives kThrown with its what() text as the message. Anything else, like the
    // int thrown by the tick hook, gives kThrownUnknown with an empty message.
    EXPECT_EQ(error.kind, stage == Stage::kTick ? ErrorKind::kThrownUnknown : ErrorKind::kThrown);
    const std::string expected = stage == Stage::kHead    ? "head hook failed"
                                 : stage == Stage::kChunk ? "chunk hook failed"
                                                          : "";
    EXPECT_EQ(error.message, expected);
  }
}

}  // namespace
}  // namespace vh::net
