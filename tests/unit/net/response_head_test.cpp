/*
 * Tests HeadParser, which takes libcurl's header lines one at a time and keeps the latest response
 * block, and ResponseHead's lookup that ignores case. take returns true only for the line that
 * ends a block. The next status line then starts a fresh block, so after an interim answer or a
 * redirect, block() describes only the last response. Each case feeds its lines, checks the end
 * flag line by line, then compares the reason phrase, the fields in order, the parsed
 * Content-Length and location().
 */
#include "net/response_head.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vh::net {
namespace {

// One fixture per case; reason, headers, content_length and location describe the block left after
// the last line.
struct Case {
  const char* name;
  std::vector<const char*> lines;  // as libcurl hands them over
  std::vector<bool> ends;          // which lines end a block
  std::string reason;
  HeaderList headers;  // of the last block
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> location;
};

TEST(HeadParser, ReadsBlocksAsLibcurlHandsThemOver) {
  // Values are stored without surrounding spaces ("   yes " becomes "yes"), and fields keep the
  // order and case they arrived in, duplicates included. HugeLength is the largest std::uint64_t
  // value and is accepted, while the next number up gives no length instead of wrapping.
  const Case cases[] = {
      {"Http11",
       {"HTTP/1.1 404 Not Found\r\n", "Content-Length: 12\r\n", "X-Fixture:   yes \r\n", "\r\n"},
       {false, false, false, true},
       "Not Found",
       {{"Content-Length", "12"}, {"X-Fixture", "yes"}},
       12,
       std::nullopt},
      {"Http2HasNoReason",
       {"HTTP/2 200 \r\n", "content-length: 5\r\n", "\r\n"},
       {false, false, true},
       "",
       {{"content-length", "5"}},
       5,
       std::nullopt},
      {"StatusWithoutReason",
       {"HTTP/1.1 204\r\n", "\r\n"},
       {false, true},
       "",
       {},
       std::nullopt,
       std::nullopt},
      {"BareLineFeeds",
       {"HTTP/1.0 200 OK\n", "A: 1\n", "\n"},
       {false, false, true},
       "OK",
       {{"A", "1"}},
       std::nullopt,
       std::nullopt},
      // An interim answer, then the real one: the second block starts afresh.
      {"InterimThenFinal",
       {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
        "Content-Length: 3\r\n", "\r\n"},
       {false, false, true, false, false, true},
       "OK",
       {{"Content-Length", "3"}},
       3,
       std::nullopt},
      // A redirect, then its target's answer.
      {"RedirectThenTarget",
       {"HTTP/1.1 302 Found\r\n", "Location: /next\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
       {false, false, true, false, true},
       "OK",
       {},
       std::nullopt,
       std::nullopt},
      // Only a decimal number is a length, and the last header counts.
      {"LengthNotANumber",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 12abc\r\n", "\r\n"},
       {false, false, true},
       "OK",
       {{"Content-Length", "12abc"}},
       std::nullopt,
       std::nullopt},
      {"NegativeLength",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: -1\r\n", "\r\n"},
       {false, false, true},
       "OK",
       {{"Content-Length", "-1"}},
       std::nullopt,
       std::nullopt},
      {"LastLengthCounts",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "content-length: 7\r\n", "\r\n"},
       {false, false, false, true},
       "OK",
       {{"Content-Length", "5"}, {"content-length", "7"}},
       7,
       std::nullopt},
      {"HugeLength",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 18446744073709551615\r\n", "\r\n"},
       {false, false, true},
       "OK",
       {{"Content-Length", "18446744073709551615"}},
       18446744073709551615ull,
       std::nullopt},
      {"LengthPastAnyCount",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 18446744073709551616\r\n", "\r\n"},
       {false, false, true},
       "OK",
       {{"Content-Length", "18446744073709551616"}},
       std::nullopt,
       std::nullopt},
      // A folded line, a line without a colon and a blank-looking line are no fields and end
      // nothing: only libcurl's empty line ends a head.
      {"OddLines",
       {"HTTP/1.1 200 OK\r\n", "X-A: 1\r\n", " folded: more\r\n", "garbage\r\n", "  \r\n", "\r\n"},
       {false, false, false, false, false, true},
       "OK",
       {{"X-A", "1"}},
       std::nullopt,
       std::nullopt},
      // Location: the first one with a value, in any case.
      {"Location",
       {"HTTP/1.1 301 Moved\r\n", "location: /a\r\n", "Location: /b\r\n", "\r\n"},
       {false, false, false, true},
       "Moved",
       {{"location", "/a"}, {"Location", "/b"}},
       std::nullopt,
       "/a"},
      {"EmptyLocationIsNone",
       {"HTTP/1.1 302 Found\r\n", "Location:  \r\n", "\r\n"},
       {false, false, true},
       "Found",
       {{"Location", ""}},
       std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    // All cases share one test, so the trace tags each failure with its case name.
    SCOPED_TRACE(c.name);
    HeadParser parser;
    // The two vectors must pair up, or the loop below would index past ends.
    ASSERT_EQ(c.lines.size(), c.ends.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(parser.take(c.lines[i]), c.ends[i]) << "line " << i;
    }
    EXPECT_EQ(parser.block().reason, c.reason);
    EXPECT_EQ(parser.block().headers, c.headers);
    EXPECT_EQ(parser.block().content_length, c.content_length);
    // location() is derived from the stored fields: the first Location with a non-empty value in
    // any case, so "/a" wins over "/b" and an empty value counts as none.
    EXPECT_EQ(parser.block().location(), c.location);
  }
}

TEST(ResponseHead, FindsAHeaderInAnyCase) {
  ResponseHead head;
  // X-A appears twice in different case, to show which of the two a lookup returns.
  head.headers = {{"Content-Type", "text/plain"}, {"X-A", "1"}, {"x-a", "2"}};
  ASSERT_NE(head.find("content-type"), nullptr);
  EXPECT_EQ(*head.find("content-type"), "text/plain");
  // Lookup returns the first match in list order, so "X-a" finds "1", not "2".
  EXPECT_EQ(*head.find("X-a"), "1");
  // Absence is reported as a null pointer, not an empty string.
  EXPECT_EQ(head.find("x-b"), nullptr);
}

}  // namespace
}  // namespace vh::net
