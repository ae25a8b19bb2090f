#include "host/outgoing_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"

namespace vh::host {
namespace {

// The batch of a script as JSON text, read the way the page's script engine would: the
// entries that go as code are copied, each JSON.parse('...') is replaced by its unescaped text.
std::string batch_of(const std::string& script) {
  const std::string head = "deliver([";
  const std::size_t from = script.find(head);
  EXPECT_NE(from, std::string::npos) << script.substr(0, 200);
  const std::string_view body(script.data() + from + head.size() - 1,
                              script.rfind(')') - from - head.size() + 1);
  const std::string_view call = "JSON.parse('";
  std::string json;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      json += c;
      if (c == '\\') {
        json += body[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      json += c;
    } else if (body.substr(i, call.size()) == call) {
      for (i += call.size(); body[i] != '\''; ++i) {
        if (body[i] != '\\') {
          json += body[i];
        } else if (body.substr(i, 6) == "\\u2028" || body.substr(i, 6) == "\\u2029") {
          json += body[i + 5] == '8' ? "\xE2\x80\xA8" : "\xE2\x80\xA9";
          i += 5;
        } else {
          const char escaped = body[++i];
          json += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
        }
      }
      ++i;  // the closing parenthesis
    } else {
      json += c;
    }
  }
  return json;
}

// Plays the main loop and the page: counts wake-ups, keeps each script and its completion, and
// logs what reached the page in order ("d<n>" per delivery, "a<n>" per answer).
struct FakeLoop {
  std::atomic<int> wakes{0};
  std::vector<std::string> scripts;
  std::vector<std::function<void()>> in_page;  // completions not yet called
  std::vector<std::string> log;
  std::vector<Json> values;  // the data of each delivery, as the page gets it
  std::thread::id main = std::this_thread::get_id();

  OutgoingQueue::Hooks hooks() {
    OutgoingQueue::Hooks h;
    h.wake = [this] { ++wakes; };
    h.evaluate = [this](std::string script, std::function<void()> done) {
      const Json batch = Json::parse(batch_of(script));
      for (const Json& entry : batch) {
        log.push_back("d" + entry[1]["n"].dump());
        values.push_back(entry[1]);
      }
      scripts.push_back(std::move(script));
      in_page.push_back(std::move(done));
    };
    h.may_wait = [this] { return std::this_thread::get_id() != main; };
    return h;
  }
  std::function<void()> answer(int n) {
    return [this, n] { log.push_back("a" + std::to_string(n)); };
  }
  // The page finishes the oldest script.
  void finish() {
    ASSERT_FALSE(in_page.empty());
    auto done = std::move(in_page.front());
    in_page.erase(in_page.begin());
    done();
  }
};

std::string event(int n) {
  return R"({"n":)" + std::to_string(n) + "}";
}

TEST(OutgoingQueue, DeliveriesQueuedBeforeATurnGoAsOneScriptAfterOneWake) {
  FakeLoop loop;
  OutgoingQueue queue(loop.hooks());
  for (int n = 0; n < 100; ++n) queue.deliver(7, event(n));
  EXPECT_EQ(loop.wakes, 1);
  queue.turn();
  ASSERT_EQ(loop.scripts.size(), 1u);
  EXPECT_EQ(loop.log.size(), 100u);
  EXPECT_EQ(loop.log.front(), "d0");
  EXPECT_EQ(loop.log.back(), "d99");
  EXPECT_NE(loop.scripts[0].find("[7,{\"n\":0}]"), std::string::npos);
}

// Every text reaches the page as the value it stands for, in order, in one script, whether it
// goes as code or, not safe as code, through JSON.parse.
TEST(OutgoingQueue, HostileTextsArriveAsDataInOrderAmongTheOthers) {
  FakeLoop loop;
  OutgoingQueue queue(loop.hooks());
  const std::vector<std::string> texts = {
      R"({"n":0})",
      R"({"n":1,"__proto__":{"polluted":true}})",
      R"({"n":2,"s":"1]);alert(1);(["})",
      "{\"n\":3,\"s\":\"line\xE2\x80\xA8sep'q\\\\\\n\"}",
      R"({"n":4,"\u005f_proto__":{}})",
      "{\"n\":5,\"deep\":" + std::string(100, '[') + std::string(100, ']') + "}",
      R"({"n":6,"s":"__proto__"})",
  };
  for (const std::string& text : texts) queue.deliver(9, text);
  queue.turn();
  ASSERT_EQ(loop.scripts.size(), 1u);
  const std::string& script = loop.scripts[0];
  ASSERT_EQ(loop.values.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(loop.values[i], Json::parse(texts[i])) << texts[i];
  }
  // The plain ones as code, the others as texts to parse; the injection text stays a string.
  EXPECT_NE(script.find("[9,{\"n\":0}]"), std::string::npos);
  EXPECT_NE(script.find("[9,{\"n\":6,\"s\":\"__proto__\"}]"), std::string::npos);
  EXPECT_NE(script.find(R"([9,{"n":2,"s":"1]);alert(1);(["}])"), std::string::npos);
  EXPECT_NE(script.find(R"([9,JSON.parse('{"n":1,"__proto__":)"), std::string::npos);
  EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
}

TEST(OutgoingQueue, WhileAScriptIsInThePageDeliveriesWaitWithoutWakingTheLoop) {
  FakeLoop loop;
  OutgoingQueue queue(loop.hooks());
  queue.deliver(1, event(0));
  queue.turn();
  ASSERT_EQ(loop.in_page.size(), 1u);
  // Its completion flushes anyway: a wake per delivery meanwhile is what slowed producers.
  for (int n = 1; n <= 1000; ++n) queue.deliver(1, event(n));
  EXPECT_EQ(loop.wakes, 1);
  EXPECT_EQ(loop.scripts.size(), 1u);
  loop.finish();
  ASSERT_EQ(loop.scripts.size(), 2u);
  EXPECT_EQ(loop.in_page.size(), 1u);
  EXPECT_EQ(loop.log.back(), "d1000");
  loop.finish();
  queue.deliver(1, event(1001));  // nothing in the page any more: this one asks for a turn
  EXPECT_EQ(loop.wakes, 2);
}

// Puts `count` scripts in the page, one filler event each, and forgets what they logged.
void fill_page(FakeLoop& loop, OutgoingQueue& queue, int count) {
  for (int i = 0; i < count; ++i) {
    queue.deliver(1, event(1000 + i));
    queue.turn();
  }
  ASSERT_EQ(loop.in_page.size(), static_cast<std::size_t>(count));
  loop.log.clear();
}

TEST(OutgoingQueue, AfterAScriptThatTookEverythingThePageRestsAFrameUnlessAFloodWaits) {
  FakeLoop loop;
  std::vector<std::function<void()>> rests;  // frames not yet over
  OutgoingQueue::Hooks hooks = loop.hooks();
  hooks.after_a_frame = [&rests](std::function<void()> work) { rests.push_back(std::move(work)); };
  OutgoingQueue queue(std::move(hooks));
  auto end_rest = [&rests] {
    ASSERT_EQ(rests.size(), 1u);
    auto rest = std::move(rests.front());
    rests.clear();
    rest();
  };

  queue.deliver(1, event(0));
  queue.turn();
  loop.finish();
  ASSERT_EQ(rests.size(), 1u);
  // Resting, deliveries neither wake the loop nor go; the rest's end sends them as one script.
  for (int n = 1; n <= 500; ++n) queue.deliver(1, event(n));
  EXPECT_EQ(loop.wakes, 1);
  EXPECT_EQ(loop.scripts.size(), 1u);
  end_rest();
  ASSERT_EQ(loop.scripts.size(), 2u);
  EXPECT_EQ(loop.log.size(), 501u);
  EXPECT_EQ(loop.log.back(), "d500");

  // An answer does not wait for a rest: it takes the deliveries ahead of it along.
  loop.finish();
  queue.deliver(1, event(501));
  queue.answer_in_order(loop.answer(0));
  queue.turn();
  ASSERT_EQ(loop.scripts.size(), 3u);
  EXPECT_EQ(loop.log[loop.log.size() - 2], "d501");
  EXPECT_EQ(loop.log.back(), "a0");
  end_rest();
  EXPECT_EQ(loop.scripts.size(), 3u);

  // More than a batch waiting when a script ends: the next goes at once.
  const std::string large = R"({"n":0,"s":")" + std::string(64 * 1024, 'x') + "\"}";
  const std::size_t count = OutgoingQueue::kBatchBytes / large.size() + 2;
  for (std::size_t i = 0; i < count; ++i) queue.deliver(1, large);
  loop.finish();
  EXPECT_TRUE(rests.empty());
  EXPECT_GT(loop.scripts.size(), 3u);
}

TEST(OutgoingQueue, AnswersNeverOvertakeWhatWasQueuedBeforeThem) {
  FakeLoop loop;
  OutgoingQueue queue(loop.hooks());
  // One place left in the page.
  fill_page(loop, queue, OutgoingQueue::kScriptsInPage - 1);
  queue.answer_in_order(loop.answer(0));
  queue.deliver(1, event(1));
  queue.answer_in_order(loop.answer(1));
  queue.deliver(1, event(2));
  queue.answer_in_order(loop.answer(2));
  queue.turn();
  // The page is full: d2 waits for room, and a2 waits for d2.
  EXPECT_EQ(loop.log, (std::vector<std::string>{"a0", "d1", "a1"}));
  const int wakes = loop.wakes;
  queue.answer_in_order(loop.answer(3));
  EXPECT_EQ(loop.wakes, wakes + 1) << "an answer asks for its own turn";
  queue.turn();
  EXPECT_EQ(loop.log.size(), 3u);
  loop.finish();
  EXPECT_EQ(loop.log, (std::vector<std::string>{"a0", "d1", "a1", "d2", "a2", "a3"}));
}

TEST(OutgoingQueue, AnAnswerWithNothingAheadGoesOutWhileAScriptIsInThePage) {
  FakeLoop loop;
  OutgoingQueue queue(loop.hooks());
  queue.deliver(1, event(1));
  queue.turn();
  queue.answer_in_order(loop.answer(1));
  queue.turn();
  EXPECT_EQ(loop.log, (std::vector<std::string>{"d1", "a1"}));
}

TEST(OutgoingQueue, ANewPageDropsQueuedDeliveriesAndKeepsAnswers) {
  FakeLoop loop;
  OutgoingQueue queue(loop.hooks());
  queue.deliver(1, event(1));
  queue.turn();
  queue.deliver(1, event(2));
  queue.answer_in_order(loop.answer(1));
  queue.deliver(1, event(3));
  queue.forget_page();
  EXPECT_EQ(queue.queued_bytes(), 0u);
  queue.turn();
  loop.finish();  // the old page's script ends
  queue.deliver(1, event(4));
  queue.turn();
  EXPECT_EQ(loop.log, (std::vector<std::string>{"d1", "a1", "d4"}));
}

TEST(OutgoingQueue, OneScriptTakesAboutTheBatchSizeAndTheRestFollows) {
  FakeLoop loop;
  OutgoingQueue queue(loop.hooks());
  const std::string padding(1000, 'x');
  const int count = 3 * static_cast<int>(OutgoingQueue::kBatchBytes) / 1000;
  for (int n = 0; n < count; ++n) {
    queue.deliver(1, R"({"n":)" + std::to_string(n) + R"(,"p":")" + padding + "\"}");
  }
  queue.turn();
  // The page gets as many scripts as it may hold, and one more each time it finishes one.
  const auto most_in_page = static_cast<std::size_t>(OutgoingQueue::kScriptsInPage);
  ASSERT_EQ(loop.scripts.size(), most_in_page);
  EXPECT_LT(loop.scripts[0].size(), OutgoingQueue::kBatchBytes + 2 * padding.size());
  loop.finish();
  EXPECT_EQ(loop.scripts.size(), most_in_page + 1);
  EXPECT_EQ(loop.in_page.size(), most_in_page);
  while (!loop.in_page.empty()) loop.finish();
  EXPECT_GE(loop.scripts.size(), 3u);
  for (const auto& script : loop.scripts) {
    EXPECT_LT(script.size(), OutgoingQueue::kBatchBytes + 2 * padding.size());
  }
  ASSERT_EQ(loop.log.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(loop.log.back(), "d" + std::to_string(count - 1));
}

TEST(OutgoingQueue, AProducerWaitsForRoomSoTheQueueStaysBounded) {
  FakeLoop loop;
  constexpr std::size_t kLimit = 4096;
  OutgoingQueue queue(loop.hooks(), kLimit);
  constexpr int kEvents = 2000;
  std::atomic<std::size_t> most{0};
  std::atomic<bool> finished{false};
  std::thread producer([&] {
    for (int n = 0; n < kEvents; ++n) {
      queue.deliver(1, event(n));
      const std::size_t now = queue.queued_bytes();
      if (now > most) most = now;
    }
    finished = true;
  });
  // The main thread drains until the producer is done, never waiting on it.
  while (!finished || queue.queued_bytes() > 0 || !loop.in_page.empty()) {
    queue.turn();
    if (!loop.in_page.empty()) loop.finish();
    std::this_thread::yield();
  }
  producer.join();
  EXPECT_LE(most, kLimit + 64);
  ASSERT_EQ(loop.log.size(), static_cast<std::size_t>(kEvents)) << "none dropped";
  for (int n = 0; n < kEvents; ++n) ASSERT_EQ(loop.log[n], "d" + std::to_string(n));
}

TEST(OutgoingQueue, TheMainThreadNeverWaitsForRoom) {
  FakeLoop loop;
  OutgoingQueue queue(loop.hooks(), 100);
  for (int n = 0; n < 100; ++n) queue.deliver(1, event(n));  // returns although far over
  EXPECT_GT(queue.queued_bytes(), 100u);
}

// A producer waiting for a page that will not take more is released when the page goes.
TEST(OutgoingQueue, WaitingProducersAreReleasedByANewPageOrClosing) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "new page");
    FakeLoop loop;
    OutgoingQueue queue(loop.hooks(), 100);
    for (int n = 0; n < 20; ++n) queue.deliver(1, event(n));
    std::thread producer([&] { queue.deliver(1, event(99)); });
    if (close) {
      queue.close();
    } else {
      queue.forget_page();
    }
    producer.join();
    queue.answer_in_order(loop.answer(1));
    queue.turn();
    while (!loop.in_page.empty()) loop.finish();
    // Closed: nothing more reaches the page, answers still run. New page: what came after it.
    if (close) {
      EXPECT_EQ(loop.log, (std::vector<std::string>{"a1"}));
    } else {
      EXPECT_TRUE(loop.log == (std::vector<std::string>{"a1"}) ||
                  loop.log == (std::vector<std::string>{"d99", "a1"}));
    }
  }
}

}  // namespace
}  // namespace vh::host
