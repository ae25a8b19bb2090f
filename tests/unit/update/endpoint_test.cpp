/*
 * Checks the updater endpoint helpers with literal inputs and exact expected strings. Covered are
 * the platform key built from the compile target, percent-encoding of versions, placeholder
 * substitution in endpoint templates, the https-only rule, the passing on of URL parser errors,
 * and reading the updater section of a JSON config.
 */
#include "update/endpoint.hpp"

#include <gtest/gtest.h>

#include "update/updater_config.hpp"

namespace vh::update {
namespace {

TEST(Endpoint, PlatformKeyComesFromTheBuildTarget) {
#if defined(__linux__) && defined(__x86_64__)
  // Pins the literal key on one known target. The check below holds on every target because it
  // rebuilds the key from the OS and architecture joined by a hyphen.
  EXPECT_EQ(build_platform_key(), "linux-x86_64");
#endif
  EXPECT_EQ(build_platform_key(),
            std::string(build_target_os()) + "-" + std::string(build_target_arch()));
}

TEST(Endpoint, VersionIsPercentEncodedForControlsAndPlus) {
  EXPECT_EQ(percent_encode_version("1.1.3"), "1.1.3");
  // Dots and hyphens are left unchanged, and only the plus sign is encoded: "1.2.0-rc.1+7" becomes
  // "1.2.0-rc.1%2B7".
  EXPECT_EQ(percent_encode_version("1.2.0-rc.1+7"), "1.2.0-rc.1%2B7");
  // The explicit length 5 keeps the bytes exact. The control bytes 0x01 and 0x7F become %01 and
  // %7F, and the space passes through.
  EXPECT_EQ(percent_encode_version(std::string("a\x01\x7F b", 5)), "a%01%7F b");
}

TEST(Endpoint, PlaceholdersAreReplacedEncodedFormsIncluded) {
  EXPECT_EQ(substitute_endpoint("https://h/api/?action=getUpdate", "1.1.3", "linux", "x86_64"),
            "https://h/api/?action=getUpdate");
  // Every occurrence is replaced, not just the first: {{current_version}} appears twice here and
  // both copies take the encoded version.
  EXPECT_EQ(
      substitute_endpoint("https://h/{{target}}/{{arch}}/{{current_version}}?v={{current_version}}",
                          "1.0.0+build.5", "linux", "x86_64"),
      "https://h/linux/x86_64/1.0.0%2Bbuild.5?v=1.0.0%2Bbuild.5");
  // Placeholders whose braces are already percent-encoded as %7B and %7D are substituted as well.
  EXPECT_EQ(substitute_endpoint("https://h/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/"
                                "%7B%7Bcurrent_version%7D%7D",
                                "2.0.0", "windows", "aarch64"),
            "https://h/windows-aarch64/2.0.0");
}

TEST(Endpoint, OnlyHttpsIsAccepted) {
  EXPECT_TRUE(check_endpoint_is_secure("https://h/api/?action=getUpdate").ok());
  // The scheme comparison ignores case.
  EXPECT_TRUE(check_endpoint_is_secure("HTTPS://h/{{target}}").ok());
  // Each rejected form breaks a different rule: the wrong scheme, a single slash after the colon,
  // no scheme at all, and a scheme that only starts with https. All of them give the same message.
  for (const char* insecure : {"http://h/api", "ftp://h/x", "https:/h", "h/api", "httpss://h"}) {
    auto checked = check_endpoint_is_secure(insecure);
    ASSERT_FALSE(checked.ok()) << insecure;
    EXPECT_EQ(checked.error(),
              "The configured updater endpoint must use a secure protocol like `https`.");
  }
}

TEST(Endpoint, UrlParserErrorIsPassedOn) {
  auto url = parse_url("https://exa mple.com/");
  ASSERT_FALSE(url.ok());
  // rfind with position 0 tests only that the message starts with the prefix; the parser's own
  // text after it is not pinned.
  EXPECT_EQ(url.error().rfind("URL parser error: ", 0), 0u) << url.error();
  EXPECT_EQ(parse_url("https://h/api/?action=getUpdate").value(),
            "https://h/api/?action=getUpdate");
}

TEST(UpdaterConfig, ReadsEndpointsAndKeyAndRefusesPlainHttp) {
  auto config = read_updater_config(
      Json::parse(R"({"updater":{"endpoints":["https://h/a"],"pubkey":"cHVi"}})"));
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config.value().endpoints, std::vector<std::string>{"https://h/a"});
  EXPECT_EQ(config.value().pubkey, "cHVi");

  auto insecure = read_updater_config(
      Json::parse(R"({"updater":{"endpoints":["https://h/a","http://h/b"],"pubkey":""}})"));
  ASSERT_FALSE(insecure.ok());
  EXPECT_EQ(insecure.error(), kInsecureEndpoint);

  // A config without an updater member is accepted and yields no endpoints.
  auto absent = read_updater_config(Json::object());
  ASSERT_TRUE(absent.ok());
  EXPECT_TRUE(absent.value().endpoints.empty());
}

}  // namespace
}  // namespace vh::update
