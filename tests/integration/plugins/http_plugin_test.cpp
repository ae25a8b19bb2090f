// The HTTP plug-in against real loopback servers (plain and TLS with a test authority), driven
// through its command interface with a stand-in application and webview.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "host/app.hpp"
#include "host/event_bus.hpp"
#include "host/ipc_protocol.hpp"
#include "host/plugins/http/fetch_transfer.hpp"
#include "host/plugins/http/http_plugin.hpp"
#include "host/webview.hpp"
#include "host_doubles.hpp"
#include "net/client_variables.hpp"

namespace vh::host {
namespace {

using namespace std::chrono_literals;

// Decodes base64 by shifting six bits per character into an accumulator and emitting a byte once
// eight or more are pending. Characters outside the alphabet, '=' included, are skipped. For
// example, "aGk=" gives 26, 6, 36: after 12 bits it emits 1670>>4 = 104 ('h'), after 18 bits it
// emits 0x69 ('i'), and the last 2 bits are dropped.
std::vector<std::uint8_t> from_base64(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) continue;
    // bits is never masked. The cast below keeps only the low eight bits of the shifted value, so
    // bits pushed past 32 do not matter.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// A page whose answer cannot be handed over: the failure comes while libcurl is inside its
// header callback.
class ThrowingSink : public ReplySink {
 public:
  // Every send throws, so the plug-in's first attempt to hand over an answer fails.
  void send(std::string) override { throw std::runtime_error("the page went away"); }
};

// When ok is true, value is the envelope's "ok" payload. When ok is false, value is the "err"
// payload, or the text "no answer" when nothing arrived.
struct Reply {
  bool ok = false;
  Json value;
};

// The pattern the /bytes body is compared with. Byte i is (7i + i/251) mod 256; for example, i=251
// gives (1757 + 1) mod 256 = 222. A chunk that is reordered or repeated changes the comparison.
std::vector<std::uint8_t> expected_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) % 256);
  return bytes;
}

class HttpPluginTest : public ::testing::Test {
 protected:
  // exec makes the shell replace itself with the server. The server's first stdout line gives its
  // pid, the HTTP port, the HTTPS port and the path of its test CA, in that order.
  static void SetUpTestSuite() {
    workdir_ =
        std::filesystem::temp_directory_path() / ("vh-http-plugin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(workdir_);
    const std::string command = "exec python3 '" FIXTURE_SERVER "' '" + workdir_.string() + "'";
    server_ = ::popen(command.c_str(), "r");
    ASSERT_NE(server_, nullptr);
    char line[1024] = {};
    ASSERT_NE(std::fgets(line, sizeof line, server_), nullptr) << "fixture server did not start";
    std::istringstream words(line);
    std::string ca;
    // The CA path is stored in net::kExtraCaFileVariable, which is what lets TLS requests to the
    // HTTPS port accept the test authority.
    words >> server_pid_ >> http_port_ >> https_port_ >> ca;
    ::setenv(net::kExtraCaFileVariable, ca.c_str(), 1);
  }

  // pclose waits for the child to exit, so the server is sent SIGTERM first, using the pid it
  // reported.
  static void TearDownTestSuite() {
    if (server_pid_ > 0) ::kill(server_pid_, SIGTERM);
    if (server_ != nullptr) ::pclose(server_);
    std::error_code ignored;
    std::filesystem::remove_all(workdir_, ignored);
  }

  std::string http(const std::string& path) const {
    return "http://localhost:" + std::to_string(http_port_) + path;
  }
  std::string https(const std::string& path) const {
    return "https://localhost:" + std::to_string(https_port_) + path;
  }

  // The grant's scope, with the ports of this run's servers.
  CommandScope scope() const {
    // Plain HTTP is allowed on any localhost port, HTTPS only on this run's HTTPS port. So https
    // on the HTTP port falls outside, as the refusal test checks.
    CommandScope scope;
    scope.allow = {Json{{"url", "http://localhost:**"}},
                   Json{{"url", "https://localhost:" + std::to_string(https_port_) + "/**"}}};
    return scope;
  }

  // Each command gets a fresh RecordingSink together with the test's app, webview and scope. The
  // answer is awaited for up to 20 seconds. An envelope with an "ok" key means success; any other
  // envelope's "err" value is the failure.
  Reply call(const std::string& command, Json args) {
    auto sink = std::make_shared<test::RecordingSink>();
    Invoke invoke;
    invoke.command = "plugin:http|" + command;
    invoke.body = std::move(args);
    invoke.responder = Responder(sink);
    invoke.app = &app_;
    invoke.webview = webview_;
    invoke.scope = scope();
    // Only the dispatch is checked here; the command's own outcome arrives later through the sink.
    EXPECT_TRUE(test::run_plugin_command(*plugin_, command, invoke));
    const std::optional<std::string> answer = sink->wait_for_first(20s);
    if (!answer) return Reply{false, "no answer"};
    const Json envelope = Json::parse(*answer);
    if (envelope.contains("ok")) return Reply{true, envelope["ok"]};
    return Reply{false, envelope["err"]};
  }

  // A null data sends no body. headers is a list of [name, value] pairs.
  Reply fetch(const std::string& url, const std::string& method = "GET", Json data = nullptr,
              Json headers = Json::array()) {
    return call("fetch", Json{{"clientConfig",
                               {{"method", method},
                                {"url", url},
                                {"headers", std::move(headers)},
                                {"data", std::move(data)}}}});
  }

  // fetch, fetch_send and fetch_read_body; the body joined from its chunks.
  struct Exchange {
    Reply sent;
    Reply read;
    std::vector<std::uint8_t> body;
    bool ended_with_marker = false;
  };
  // Runs the three steps. fetch yields a request id. fetch_send turns that id into a response
  // whose rid names the body. fetch_read_body streams the body to a channel. It stops at the first
  // step that fails, leaving the later Replies default with ok false.
  Exchange exchange(const std::string& url, const std::string& method = "GET", Json data = nullptr,
                    Json headers = Json::array()) {
    Exchange result;
    const Reply request = fetch(url, method, std::move(data), std::move(headers));
    if (!request.ok) {
      result.sent = request;
      return result;
    }
    result.sent = call("fetch_send", Json{{"rid", request.value}});
    if (!result.sent.ok) return result;
    // The streamChannel argument is ipc::kChannelPrefix followed by this number in decimal.
    const std::uint32_t channel = 42;
    result.read = call("fetch_read_body",
                       Json{{"rid", result.sent.value["rid"]},
                            {"streamChannel", ipc::kChannelPrefix + std::to_string(channel)}});
    // Every message to the page is a byte chunk of the body.
    for (const auto& [callback, data] : webview_->delivered()) {
      // The last byte of each message is a flag. A 1 marks the end and must be the only byte. Any
      // other message has its last byte dropped and the rest appended to the body.
      const std::vector<std::uint8_t> message =
          from_base64(Json::parse(data).at(ipc::kBytesKey).get<std::string>());
      EXPECT_FALSE(message.empty());
      if (message.empty()) continue;
      if (message.back() == 1) {
        EXPECT_EQ(message.size(), 1u) << "the end marker carries no data";
        result.ended_with_marker = true;
      } else {
        EXPECT_FALSE(result.ended_with_marker) << "data after the end marker";
        result.body.insert(result.body.end(), message.begin(), message.end() - 1);
      }
    }
    return result;
  }

  static inline std::filesystem::path workdir_;
  static inline FILE* server_ = nullptr;
  static inline pid_t server_pid_ = 0;
  static inline int http_port_ = 0;
  static inline int https_port_ = 0;

  // Each test gets its own app, plug-in and webview. webview_ records every delivery and resource
  // across all the calls of one test.
  test::StubApp<test::ThreadRuntime> app_;
  std::shared_ptr<test::RecordingWebview> webview_ = std::make_shared<test::RecordingWebview>();
  std::unique_ptr<Plugin> plugin_ = make_http_plugin();
};

// fetch_send reports status, statusText and the final url. Its headers are [name, value] pairs,
// searched here for the fixture's marker. fetch_read_body answers null after streaming the body.
TEST_F(HttpPluginTest, PlainRequestGivesStatusHeadersAndWholeBody) {
  const Exchange result = exchange(http("/hello"));
  ASSERT_TRUE(result.sent.ok) << result.sent.value;
  EXPECT_EQ(result.sent.value["status"], 200);
  EXPECT_EQ(result.sent.value["statusText"], "OK");
  EXPECT_EQ(result.sent.value["url"], http("/hello"));
  EXPECT_NE(std::find(result.sent.value["headers"].begin(), result.sent.value["headers"].end(),
                      Json::array({"X-Fixture", "yes"})),
            result.sent.value["headers"].end())
      << result.sent.value["headers"];
  ASSERT_TRUE(result.read.ok) << result.read.value;
  EXPECT_TRUE(result.read.value.is_null());
  EXPECT_EQ(std::string(result.body.begin(), result.body.end()), "hello world");
  EXPECT_TRUE(result.ended_with_marker);
}

TEST_F(HttpPluginTest, LargeBodyOverTlsArrivesWholeAndInOrder) {
  // 3 MiB plus 17 bytes, so the body spans many messages. The byte pattern checks order as well as
  // length.
  const std::size_t size = 3 * 1024 * 1024 + 17;
  const Exchange result = exchange(https("/bytes?n=" + std::to_string(size)));
  ASSERT_TRUE(result.sent.ok) << result.sent.value;
  ASSERT_TRUE(result.read.ok) << result.read.value;
  EXPECT_TRUE(result.ended_with_marker);
  EXPECT_EQ(result.body.size(), size);
  EXPECT_TRUE(result.body == expected_bytes(size));
}

TEST_F(HttpPluginTest, MethodHeadersAndBodyReachTheServer) {
  // The data array holds bytes 104 and 105, which spell "hi". /echo answers with the method, the
  // X-Test value and the body.
  const Exchange result = exchange(http("/echo"), "POST", Json::array({104, 105}),
                                   Json::array({Json::array({"X-Test", "value"})}));
  ASSERT_TRUE(result.read.ok) << result.read.value;
  EXPECT_EQ(std::string(result.body.begin(), result.body.end()), "POST value hi");
}

TEST_F(HttpPluginTest, EmptyBodyEndsWithTheMarkerAlone) {
  // A 204 has no body, so the channel must receive the end marker and nothing before it.
  const Exchange result = exchange(http("/empty"));
  ASSERT_TRUE(result.sent.ok);
  EXPECT_EQ(result.sent.value["status"], 204);
  EXPECT_TRUE(result.body.empty());
  EXPECT_TRUE(result.ended_with_marker);
}

TEST_F(HttpPluginTest, AddressesOutsideTheScopeAreRefusedBeforeAnyRequest) {
  for (const std::string& url :
       {"http://127.0.0.1:" + std::to_string(http_port_) + "/hello",
        "https://localhost:" + std::to_string(http_port_) + "/hello",
        "http://localhost@127.0.0.1:" + std::to_string(http_port_) + "/hello",
        std::string("https://example.com/")}) {
    const Reply answer = fetch(url);
    EXPECT_FALSE(answer.ok) << url;
    EXPECT_EQ(answer.value, "url not allowed on the configured scope: " + url);
  }
}

TEST_F(HttpPluginTest, RedirectsAreFollowedOnlyInsideTheScope) {
  // A redirect to /hello on localhost stays inside the scope and is followed. The url reported is
  // the final one.
  const Exchange inside = exchange(http("/redirect?to=/hello"));
  ASSERT_TRUE(inside.sent.ok) << inside.sent.value;
  EXPECT_EQ(inside.sent.value["status"], 200);
  EXPECT_EQ(inside.sent.value["url"], http("/hello"));
  EXPECT_EQ(std::string(inside.body.begin(), inside.body.end()), "hello world");

  const std::string outside = "http://127.0.0.1:" + std::to_string(http_port_) + "/hello";
  // The redirect's target is refused at fetch_send, and the message names that target, not the
  // first URL.
  const Exchange refused = exchange(http("/redirect?to=" + outside));
  EXPECT_FALSE(refused.sent.ok);
  EXPECT_EQ(refused.sent.value, "url not allowed on the configured scope: " + outside);
}

// Without the extra CA variable the test authority is not accepted. The variable is set again
// straight after the exchange, so later tests still accept the authority.
TEST_F(HttpPluginTest, UntrustedCertificateFails) {
  ::unsetenv(net::kExtraCaFileVariable);
  const Exchange result = exchange(https("/hello"));
  ::setenv(net::kExtraCaFileVariable, (workdir_ / "ca.pem").c_str(), 1);
  EXPECT_FALSE(result.sent.ok);
}

TEST_F(HttpPluginTest, CancelEndsABodyThatIsStillComing) {
  // Cancelling the request id after fetch_send makes the later read of the body fail with "request
  // cancelled".
  const Reply request = fetch(http("/held"));
  ASSERT_TRUE(request.ok);
  const Reply sent = call("fetch_send", Json{{"rid", request.value}});
  ASSERT_TRUE(sent.ok) << sent.value;
  EXPECT_TRUE(call("fetch_cancel", Json{{"rid", request.value}}).ok);
  const Reply read =
      call("fetch_read_body", Json{{"rid", sent.value["rid"]}, {"streamChannel", "__CHANNEL__:1"}});
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.value, "request cancelled");
}

TEST_F(HttpPluginTest, UnknownOrMisplacedResourcesAreErrors) {
  // 999 is used as an id that none of these calls has handed out.
  EXPECT_FALSE(call("fetch_send", Json{{"rid", 999}}).ok);
  EXPECT_FALSE(call("fetch_read_body", Json{{"rid", 999}, {"streamChannel", "__CHANNEL__:1"}}).ok);

  // A response's number where a request's belongs, and the other way round.
  const Reply request = fetch(http("/hello"));
  ASSERT_TRUE(request.ok);
  const Reply sent = call("fetch_send", Json{{"rid", request.value}});
  ASSERT_TRUE(sent.ok);
  const Reply resent = call("fetch_send", Json{{"rid", sent.value["rid"]}});
  EXPECT_FALSE(resent.ok);
  EXPECT_EQ(resent.value, "resource id " + sent.value["rid"].dump() + " is invalid");
  // The request's number is gone once its transfer has ended, or names no body.
  EXPECT_FALSE(
      call("fetch_read_body", Json{{"rid", request.value}, {"streamChannel", "__CHANNEL__:1"}}).ok);
  // Reading through the response id still succeeds.
  EXPECT_TRUE(
      call("fetch_read_body", Json{{"rid", sent.value["rid"]}, {"streamChannel", "__CHANNEL__:1"}})
          .ok);
}

// Nothing may unwind through libcurl: a failure in a callback ends the transfer, and the body
// (already handed out) ends with that failure.
TEST_F(HttpPluginTest, AFailureInsideACallbackEndsTheTransferWithoutUnwindingThroughCurl) {
  // Calls run_fetch directly, so a throw could only reach this catch by leaving run_fetch.
  auto request =
      plugins::parse_fetch_request(Json{{"method", "GET"}, {"url", http("/hello")}}, scope());
  ASSERT_TRUE(request.ok()) << request.error();
  bool escaped = false;
  try {
    plugins::run_fetch(request.value(), webview_, Responder(std::make_shared<ThrowingSink>()));
  } catch (...) {
    escaped = true;
  }
  ASSERT_FALSE(escaped) << "the failure unwound through libcurl";
  // The body resource was published before the answer failed; it ends with the failure.
  auto body = webview_->resources().get<plugins::ResponseBody>(1);
  // id 1 is the first resource in this test's fresh webview, which is the body published by
  // run_fetch.
  ASSERT_NE(body, nullptr);
  std::optional<std::string> error;
  // Drains the body in reads of up to 1 MiB until a read comes back empty; error then holds the
  // transfer's failure.
  while (!body->next(1 << 20, error).empty()) {
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("the page went away"), std::string::npos) << *error;
}

}  // namespace
}  // namespace vh::host
