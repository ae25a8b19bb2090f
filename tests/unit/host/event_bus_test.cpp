/*
 * Tests the event bus, which fans emitted events out to listeners registered per event name, each
 * tied to a webview and a callback id. listen returns a listener id. emit wraps the payload text
 * with the event name and that id, and delivers it through each listener's webview. unlisten,
 * forget_webview and a destroyed webview each stop delivery to their listeners. Names are checked
 * before anything is sent, and emitting from several threads keeps each thread's order.
 */
#include "host/event_bus.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/json.hpp"
#include "host_doubles.hpp"

namespace vh::host {
namespace {

using test::RecordingWebview;

TEST(EventBus, DeliversEventObjectToEachListenerOfTheName) {
  EventBus bus;
  auto page = std::make_shared<RecordingWebview>();
  // The returned id reappears as "id" in every event this listener receives.
  const auto progress = bus.listen("download-progress", page, 7);
  bus.listen("extract-progress", page, 8);

  // The payload is passed in as JSON text and arrives parsed, under "payload" in the event object.
  ASSERT_TRUE(bus.emit("download-progress", R"({"id":"g","downloaded":5,"total":10})"));
  const auto delivered = page->delivered();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, 7u);
  const Json event = Json::parse(delivered[0].second);
  EXPECT_EQ(event["event"], "download-progress");
  EXPECT_EQ(event["id"], progress);
  EXPECT_EQ(event["payload"], Json::parse(R"({"id":"g","downloaded":5,"total":10})"));
}

TEST(EventBus, UnlistenStopsDeliveryOfThatListenerOnly) {
  EventBus bus;
  auto page = std::make_shared<RecordingWebview>();
  const auto first = bus.listen("tick", page, 1);
  bus.listen("tick", page, 2);
  bus.unlisten("other", first);  // a different name leaves it in place
  ASSERT_TRUE(bus.emit("tick", "1"));
  bus.unlisten("tick", first);
  ASSERT_TRUE(bus.emit("tick", "2"));

  const auto delivered = page->delivered();
  // There are three deliveries: both listeners for "1", then only the second listener for "2".
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0].first, 1u);
  EXPECT_EQ(delivered[1].first, 2u);
  EXPECT_EQ(delivered[2].first, 2u);
  EXPECT_EQ(Json::parse(delivered[2].second)["payload"], 2);
}

TEST(EventBus, EmitToReachesTargetedAndAnyListeners) {
  EventBus bus;
  auto main = std::make_shared<RecordingWebview>("main");
  auto other = std::make_shared<RecordingWebview>("other");
  bus.listen("ping", main, 1, "main");
  bus.listen("ping", other, 2, "other");
  bus.listen("ping", other, 3);  // any target

  // emit_to reaches listeners targeted at that label and listeners with no target. Listener 2 is
  // targeted at "other", so it is skipped.
  ASSERT_TRUE(bus.emit_to("main", "ping", "null"));
  EXPECT_EQ(main->delivered().size(), 1u);
  ASSERT_EQ(other->delivered().size(), 1u);
  EXPECT_EQ(other->delivered()[0].first, 3u);

  ASSERT_TRUE(bus.emit("ping", "null"));  // plain emit reaches every listener
  EXPECT_EQ(main->delivered().size(), 2u);
  // other now holds its one earlier delivery plus one from each of its two listeners.
  EXPECT_EQ(other->delivered().size(), 3u);
}

TEST(EventBus, ForgottenOrGoneWebviewsReceiveNothing) {
  EventBus bus;
  auto kept = std::make_shared<RecordingWebview>("kept");
  auto reloaded = std::make_shared<RecordingWebview>("reloaded");
  auto gone = std::make_shared<RecordingWebview>("gone");
  bus.listen("tick", kept, 1);
  bus.listen("tick", reloaded, 2);
  bus.listen("tick", gone, 3);
  // The bus does not keep webviews alive: after the test releases "gone", nothing reaches it, and
  // emit still succeeds.
  gone.reset();
  // Listeners are dropped by webview pointer, whatever their names.
  bus.forget_webview(reloaded.get());
  ASSERT_TRUE(bus.emit("tick", "0"));
  EXPECT_EQ(kept->delivered().size(), 1u);
  EXPECT_TRUE(reloaded->delivered().empty());
}

TEST(EventBus, RefusesInvalidEventNames) {
  EventBus bus;
  auto page = std::make_shared<RecordingWebview>();
  bus.listen("a", page, 1);
  // Empty, whitespace, quote, backslash and non-ASCII names are refused with an error that
  // contains "invalid event name".
  for (const char* name : {"", "has space", "quote\"", "back\\slash", "é"}) {
    SCOPED_TRACE(name);
    Status sent = bus.emit(name, "null");
    ASSERT_FALSE(sent);
    EXPECT_NE(sent.error().find("invalid event name"), std::string::npos);
  }
  // Letters, digits, ':', '/', '_' and '-' are accepted.
  EXPECT_TRUE(EventBus::is_valid_name("plugin:updater/progress_2-x"));
  EXPECT_TRUE(page->delivered().empty());
}

TEST(EventBus, EmissionFromManyThreadsKeepsEachThreadsOrder) {
  EventBus bus;
  auto page = std::make_shared<RecordingWebview>();
  bus.listen("n", page, 1);
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        (void)bus.emit("n", "[" + std::to_string(t) + "," + std::to_string(i) + "]");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto delivered = page->delivered();
  ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kThreads * kEach));
  // next[t] is the index expected next from thread t. Threads may interleave with one another, but
  // each thread's events must arrive in the order it emitted them.
  std::vector<int> next(kThreads, 0);
  for (const auto& [callback, data] : delivered) {
    const Json payload = Json::parse(data)["payload"];
    const int thread = payload[0];
    ASSERT_EQ(payload[1], next[thread]++);
  }
}

}  // namespace
}  // namespace vh::host
