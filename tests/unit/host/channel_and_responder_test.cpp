/*
 * Tests the pieces that carry results back to the page: parsing and delivery of channel arguments,
 * the responder that answers an IPC call once, the id-keyed resource table, escaping JSON text for
 * a single-quoted JavaScript literal, and base64. Channel writes through a recording webview and
 * Responder through a recording sink. Both doubles keep what arrives so the test can compare it
 * after the call.
 */
#include <gtest/gtest.h>

#include <thread>

#include "host/args.hpp"
#include "host/channel.hpp"
#include "host/json_text.hpp"
#include "host/resource_table.hpp"
#include "host/responder.hpp"
#include "host_doubles.hpp"

namespace vh::host {
namespace {

using test::RecordingSink;
using test::RecordingWebview;

TEST(Channel, ParsesOnlyChannelArguments) {
  struct Case {
    Json arg;
    bool is_channel;
    std::uint32_t id;
  };
  // A channel is only a string with this exact prefix, in the same case, followed by decimal
  // digits that fit in u32. A sign, a space, a suffix, no digits or 4294967296 are all refused,
  // and so is every non-string.
  const Case cases[] = {
      {"__CHANNEL__:42", true, 42},
      {"__CHANNEL__:4294967295", true, 4294967295u},
      {"__CHANNEL__:4294967296", false, 0},
      {"__CHANNEL__:", false, 0},
      {"__CHANNEL__:12x", false, 0},
      {"__CHANNEL__:-1", false, 0},
      {"__CHANNEL__: 1", false, 0},
      {"__channel__:1", false, 0},
      {"12", false, 0},
      {12, false, 0},
      {nullptr, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg.dump());
    auto channel = read_channel_arg(c.arg);
    ASSERT_EQ(channel.ok(), c.is_channel);
    if (channel) {
      EXPECT_EQ(channel->callback_id, c.id);
    } else {
      EXPECT_EQ(channel.error(), invalid_type_message(c.arg, "a channel"));
    }
  }
}

TEST(Channel, SendsJsonAndBytesToItsCallbackUntilTheWebviewIsGone) {
  auto page = std::make_shared<RecordingWebview>();
  // 9 is the page's callback id; each send arrives as one delivery addressed to it.
  const Channel channel(page, 9);
  EXPECT_TRUE(channel.send(Json{{"n", 1}}));
  EXPECT_TRUE(channel.send_bytes({0x00, 0xFF, 0x01}));
  const auto delivered = page->delivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0], std::make_pair(9u, std::string(R"({"n":1})")));
  // Bytes arrive wrapped in an object, as base64 text under "__vh_bytes".
  EXPECT_EQ(delivered[1], std::make_pair(9u, std::string(R"({"__vh_bytes":"AP8B"})")));

  // The channel does not keep the webview alive: once the test's only shared pointer is released,
  // send reports false.
  page.reset();
  EXPECT_FALSE(channel.send(Json(1)));
}

TEST(Responder, AnswersExactlyOnceWithEnvelope) {
  auto sink = std::make_shared<RecordingSink>();
  {
    Responder responder(sink);
    EXPECT_FALSE(responder.answered());
    responder.resolve(Json{{"a", 1}});
    EXPECT_TRUE(responder.answered());
    // Later answers of any form are ignored, and the sink keeps only the first envelope.
    responder.reject("late");
    responder.resolve_json_text("2");
  }
  EXPECT_EQ(sink->envelopes(), std::vector<std::string>{R"({"ok":{"a":1}})"});
}

TEST(Responder, EnvelopeForms) {
  struct Case {
    std::function<void(Responder&)> answer;
    const char* envelope;
  };
  // resolve_json_text embeds its text as a JSON value, not as a string. reject turns text into a
  // JSON string with quotes and backslashes escaped. reject_json puts any JSON value under "err".
  // An invalid UTF-8 byte becomes U+FFFD.
  const Case cases[] = {
      {[](Responder& r) { r.resolve(nullptr); }, R"({"ok":null})"},
      {[](Responder& r) { r.resolve_json_text(R"({"b":[1,2]})"); }, R"({"ok":{"b":[1,2]}})"},
      {[](Responder& r) { r.reject("Quote \" and \\"); }, R"({"err":"Quote \" and \\"})"},
      {[](Responder& r) {
         r.reject_json(Json{{"code", 3}});
       },
       R"({"err":{"code":3}})"},
      // Text that is not UTF-8 must still give a valid envelope.
      {[](Responder& r) { r.reject("bad \xFF byte"); }, "{\"err\":\"bad \xEF\xBF\xBD byte\"}"},
  };
  for (const Case& c : cases) {
    auto sink = std::make_shared<RecordingSink>();
    Responder responder(sink);
    c.answer(responder);
    EXPECT_EQ(sink->envelopes(), std::vector<std::string>{c.envelope});
  }
}

TEST(Responder, DroppedOrReplacedUnansweredCallIsRejected) {
  // When an unanswered responder is destroyed, it rejects the call with a fixed message.
  auto dropped = std::make_shared<RecordingSink>();
  { Responder responder(dropped); }
  ASSERT_EQ(dropped->envelopes().size(), 1u);
  EXPECT_EQ(Json::parse(dropped->envelopes()[0])["err"],
            "the command ended without answering the call");

  auto replaced = std::make_shared<RecordingSink>();
  auto other = std::make_shared<RecordingSink>();
  Responder responder(replaced);
  // Assigning over an unanswered responder rejects the replaced call first; the new responder
  // still answers its own sink.
  responder = Responder(other);
  EXPECT_EQ(replaced->envelopes().size(), 1u);
  responder.resolve(1);
  EXPECT_EQ(other->envelopes(), std::vector<std::string>{R"({"ok":1})"});

  // Moved to a worker and answered there: one answer, none from the moved-from shell.
  auto moved = std::make_shared<RecordingSink>();
  Responder original(moved);
  // After the move, original is an empty shell and sends nothing when it is destroyed, so only the
  // worker's answer arrives.
  std::thread worker([r = std::move(original)]() mutable { r.resolve(true); });
  worker.join();
  EXPECT_EQ(moved->envelopes(), std::vector<std::string>{R"({"ok":true})"});
}

TEST(ResourceTable, AddGetClose) {
  ResourceTable table;
  // Each add gives a distinct id, and get<T> returns the stored object as that type.
  const auto first = table.add(std::make_shared<int>(5));
  const auto second = table.add(std::make_shared<std::string>("x"));
  EXPECT_NE(first, second);
  EXPECT_EQ(*table.get<int>(first), 5);
  EXPECT_TRUE(table.close(first));
  // close succeeds once; after that, a second close and a get on the id find nothing.
  EXPECT_FALSE(table.close(first));
  EXPECT_EQ(table.get<int>(first), nullptr);
  EXPECT_EQ(*table.get<std::string>(second), "x");
}

TEST(JsStringEscape, RoundTripsEveryLineTerminatorAndQuote) {
  struct Case {
    std::string json;
    std::string literal;
  };
  const Case cases[] = {
      {R"(["it's"])", R"(["it\'s"])"},
      {R"(["a\"b"])", R"(["a\\"b"])"},
      {R"(["back\\slash"])", R"(["back\\\\slash"])"},
      {"[1,\n2]\r", "[1,\\n2]\\r"},
      {"[\"\xE2\x80\xA8\xE2\x80\xA9\"]", R"(["\u2028\u2029"])"},
      {"[\"\xE2\x82\xAC\"]", "[\"\xE2\x82\xAC\"]"},  // other three-byte characters pass
      // Plain runs are copied whole: escapes at either end, side by side, or none at all.
      {"", ""},
      {R"({"id":"b3c4","downloaded":16384,"total":1073741824})",
       R"({"id":"b3c4","downloaded":16384,"total":1073741824})"},
      {"'a'", R"(\'a\')"},
      {"''\\\n", R"(\'\'\\\n)"},
      {"\xE2\x80\xA8", R"(\u2028)"},
      {"x\xE2\x80\xA9y'z", R"(x\u2029y\'z)"},
      // A lead byte without the rest of a line separator is left as it is, also at the very end.
      {"a\xE2\x80", "a\xE2\x80"},
      {"\xE2\x80\xAA'", "\xE2\x80\xAA\\'"},
      {"\xE2'", "\xE2\\'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_for_js_single_quoted(c.json), c.literal) << c.json;
    // Appended after what is already there, the same text follows it.
    std::string out = "[1,";
    append_escaped_for_js_single_quoted(out, c.json);
    EXPECT_EQ(out, "[1," + c.literal) << c.json;
  }
}

TEST(Base64, RoundTripAndRejectsGarbage) {
  const std::string bytes("\x00\x01\xFE\xFF hello", 10);
  std::string back;
  ASSERT_TRUE(from_base64(to_base64(bytes.data(), bytes.size()), back));
  EXPECT_EQ(back, bytes);
  EXPECT_FALSE(from_base64("not base64!", back));
  // Bytes beyond ASCII are no symbols, wherever they stand (libsodium alone took these).
  for (const char* text : {"\xD8YWI", "YW\xABj", "YWJj\x80\x80\x80\x80", "\xFF\xFF\xFF\xFF"}) {
    EXPECT_FALSE(from_base64(text, back)) << text;
  }
  // Empty text is valid base64 and leaves back empty.
  EXPECT_TRUE(from_base64("", back));
  EXPECT_TRUE(back.empty());
}

}  // namespace
}  // namespace vh::host
