/*
 * Tests the rules the client applies between redirect hops. They cover which status codes count as
 * redirects and how the next request's method, body and headers follow from the status and the
 * previous request. They also cover how a Location value is resolved against the current URL and
 * how refusals are worded. decide_hop is the central call: from a policy, the current URL, the
 * Location text and the first address, it yields either a next URL, an error, or a refusal from
 * the policy's own hop check. The helper read supplies fixtures in libcurl's reading.
 */
#include "net/redirect_policy.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vh::net {
namespace {

// Parses with libcurl's reading and reports a bad fixture against its text. An empty Url comes
// back on failure, so the test goes on to fail at its own assertions instead of calling value() on
// an error.
Url read(const char* text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.ok()) << text;
  return url.ok() ? url.value() : Url{};
}

TEST(RedirectPolicy, OnlyTheFiveRedirectAnswersAreFollowed) {
  // 300, 304, 305 and 306 lie in the 3xx range yet are not followed, and 309 and 399 show that the
  // set is closed rather than an open range.
  for (long status : {301, 302, 303, 307, 308}) EXPECT_TRUE(is_redirect_status(status)) << status;
  for (long status : {200, 300, 304, 305, 306, 309, 399, 400}) {
    EXPECT_FALSE(is_redirect_status(status)) << status;
  }
}

// Each case starts from a request with keeps_body set. 303 turns every method except HEAD into GET
// and drops the body. 301 and 302 rewrite only POST. 307 and 308 keep both method and body, so
// {303, HEAD} stays HEAD but loses its body.
TEST(RedirectPolicy, TheNextHopChangesMethodAndBodyAsBrowsersDo) {
  const struct {
    long status;
    const char* method;
    const char* next_method;
    bool keeps_body;
  } cases[] = {
      {303, "POST", "GET", false},  {303, "PUT", "GET", false},      {303, "GET", "GET", false},
      {303, "HEAD", "HEAD", false}, {301, "POST", "GET", false},     {302, "POST", "GET", false},
      {301, "PUT", "PUT", true},    {302, "DELETE", "DELETE", true}, {307, "POST", "POST", true},
      {308, "POST", "POST", true},  {308, "PUT", "PUT", true},
  };
  // The same URL serves as both current and target, so only the status and the method decide each
  // outcome here.
  const Url here = read("http://h/a");
  for (const auto& c : cases) {
    const HopRequest next = request_after_redirect(c.status, here, here, {c.method, true, {}});
    EXPECT_EQ(next.method, c.next_method) << c.status << " " << c.method;
    EXPECT_EQ(next.keeps_body, c.keeps_body) << c.status << " " << c.method;
  }
}

TEST(RedirectPolicy, CredentialsStayWithTheServerTheyWereMeantFor) {
  // Authorization and cookie are the credential headers, matched without regard to case; X-Other
  // survives every hop.
  const HeaderList sent = {{"Authorization", "Bearer x"}, {"cookie", "a=b"}, {"X-Other", "1"}};
  const struct {
    const char* to;
    bool kept;
  } cases[] = {
      {"http://h/elsewhere?x", true}, {"http://H:80/", true},   {"http://h:8080/", false},
      {"https://h/", false},          {"http://other/", false},
  };
  for (const auto& c : cases) {
    const HopRequest next =
        request_after_redirect(307, read("http://h/a"), read(c.to), {"GET", true, sent});
    const HeaderList expected = c.kept ? sent : HeaderList{{"X-Other", "1"}};
    EXPECT_EQ(next.headers, expected) << c.to;
  }
}

TEST(RedirectPolicy, TargetsAreReadAsLibcurlFollowsThem) {
  // A default policy admits http targets; the cases below only check how the Location text is
  // resolved.
  const RedirectPolicy policy;
  // Relative targets resolve against /a/c: "d" replaces the last segment c giving /a/d, "../e"
  // climbs out of /a/, and "//other/f" keeps only the scheme. The current query q is never carried
  // over.
  const Url current = read("http://h:1/a/c?q");
  const struct {
    const char* location;
    const char* next;
  } cases[] = {
      {"/b?x", "http://h:1/b?x"},
      {"d", "http://h:1/a/d"},
      {"../e", "http://h:1/e"},
      {"//other/f", "http://other/f"},
      {"https://Other:8443/g#frag", "https://Other:8443/g#frag"},
      // Spaces and bytes beyond ASCII are sent percent-encoded.
      {"/a b", "http://h:1/a%20b"},
      {"http://other/a b", "http://other/a%20b"},
      {"/caf\xc3\xa9", "http://h:1/caf%c3%a9"},
  };
  for (const auto& c : cases) {
    // The last argument is the first address, which appears only in error texts and does not
    // affect where the hop goes.
    const HopDecision decision = decide_hop(policy, current, c.location, "http://first/");
    ASSERT_TRUE(decision.next) << c.location;
    EXPECT_EQ(decision.next->text(), c.next) << c.location;
  }
}

// libcurl's texts for the hops it would not follow, naming the first address.
TEST(RedirectPolicy, HopsTheClientCannotFollowFailWithLibcurlsWords) {
  RedirectPolicy https_only;
  // Narrowing schemes to https makes an http target fail as unsupported.
  https_only.schemes = {"https"};
  const struct {
    const RedirectPolicy policy;
    const char* location;
    const char* reason;
  } cases[] = {
#ifndef _WIN32
      // The Windows build's libcurl speaks HTTP(S) alone and names ftp an unknown scheme instead.
      {RedirectPolicy{}, "ftp://h/x", "Protocol \"ftp\" not supported or disabled in libcurl"},
#endif
      {https_only, "http://h/x", "Protocol \"http\" not supported or disabled in libcurl"},
      {RedirectPolicy{}, "http://exa mple/",
       "The redirect target URL could not be parsed: Bad hostname"},
  };
  for (const auto& c : cases) {
    // Every failure is a builder error that carries the first address, not the current or target
    // URL. text() shows only the kind and that address, while message holds libcurl's wording.
    const HopDecision decision = decide_hop(c.policy, read("https://h/a"), c.location, "first");
    ASSERT_TRUE(decision.error) << c.location;
    EXPECT_FALSE(decision.next);
    EXPECT_EQ(decision.error->kind, ErrorKind::kBuilder);
    EXPECT_EQ(decision.error->url, "first");
    EXPECT_EQ(decision.error->message, c.reason);
    EXPECT_EQ(decision.error->text(), "builder error for url (first)");
  }
  // The limit is formatted into libcurl's text, so 10 gives "Maximum (10) redirects followed".
  EXPECT_EQ(too_many_redirects_reason(10), "Maximum (10) redirects followed");
}

// A hop check judges the target as the server wrote it: an encoding step must not turn an
// address it refuses into one it admits.
TEST(RedirectPolicy, AHopCheckSeesTheTargetAsWrittenAndDecides) {
  std::vector<std::string> seen;
  RedirectPolicy policy;
  // The check records every target it is given and admits only what parse_strict reads; its
  // returned Url is the one requested next.
  policy.check_hop = [&seen](const std::string& target) -> Result<Url> {
    seen.push_back(target);
    auto url = Url::parse_strict(target);
    if (!url) return fail("refused: " + target);
    return std::move(*url);
  };
  const Url current = read("http://h/a/");

  HopDecision admitted = decide_hop(policy, current, "B?x#f", "first");
  ASSERT_TRUE(admitted.next);
  EXPECT_EQ(admitted.next->text(), "http://h/a/B?x");  // the check's own reading is requested

  // The check receives the space unencoded, so parse_strict refuses it, and the outcome lands in
  // refused rather than error.
  HopDecision spaced = decide_hop(policy, current, "http://h/a b", "first");
  ASSERT_TRUE(spaced.refused);
  EXPECT_EQ(spaced.refused->message, "refused: http://h/a b");

  // User information before the host is refused by the strict reading.
  HopDecision user = decide_hop(policy, current, "http://x@evil/", "first");
  ASSERT_TRUE(user.refused);
  EXPECT_EQ(user.refused->message, "refused: http://x@evil/");

  // The check's answer still meets the scheme rule.
  HopDecision ftp = decide_hop(policy, current, "ftp://h/x", "first");
  // The check admitted ftp, yet the scheme rule still turns the hop into a builder error.
  ASSERT_TRUE(ftp.error);
  EXPECT_EQ(ftp.error->message, "Protocol \"ftp\" not supported or disabled in libcurl");

  // One entry per hop, in order and including ftp, shows that the check runs before the scheme
  // rule and sees each target exactly as written.
  EXPECT_EQ(seen, (std::vector<std::string>{"http://h/a/B?x#f", "http://h/a b", "http://x@evil/",
                                            "ftp://h/x"}));
}

}  // namespace
}  // namespace vh::net
