/*
 * Tests how update-check responses are read. Covered are decoding the JSON body, building an
 * UpdateManifest with its rules on missing and duplicate fields, choosing the entry for a platform
 * key, parsing and writing RFC 3339 dates, deciding whether a version is offered, and serialising
 * update info as JSON. The local read helper chains decode_json_body and read_update_manifest, so
 * body errors and manifest errors reach the tests through one Result. Error texts are compared in
 * full through a parameterised table whose case names become the test names.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include "update/update.hpp"
#include "update/update_check.hpp"

namespace vh::update {
namespace {

Result<UpdateManifest> read(const std::string& body) {
  auto decoded = decode_json_body(body);
  // The decode failure is passed on with its text unchanged, as the NotJson case shows.
  if (!decoded) return decoded.failure();
  return read_update_manifest(decoded.value());
}

struct ErrorCase {
  const char* name;
  const char* body;
  const char* error;
};

// Stateless fixture. Each ErrorCase in the table below runs once through ReadingFailsWithItsText.
class ManifestErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ManifestErrors, ReadingFailsWithItsText) {
  auto manifest = read(GetParam().body);
  ASSERT_FALSE(manifest.ok());
  EXPECT_EQ(manifest.error(), GetParam().error);
}

// A signature member ready to be spliced into a body that is built from pieces.
constexpr char kSig[] = R"("signature":"c2ln")";

// Each name must be a valid test-name suffix, because the final lambda uses it. The table also
// shows these rules: name counts as version, so giving both is a duplicate. A flat response
// without url or signature gets the long message, while a platform entry without url gets the
// short missing-field one. 2024-02-30 fails on the day even in a leap year.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestErrors,
    testing::Values(
        ErrorCase{"NoVersion", R"({"url":"https://x/a","signature":"s"})",
                  "missing field `version`"},
        ErrorCase{"FlatWithoutUrl", R"({"version":"2.0.0","signature":"s"})",
                  "the `url` field was not set on the updater response"},
        ErrorCase{"FlatWithoutSignature", R"({"version":"2.0.0","url":"https://x/a"})",
                  "the `signature` field was not set on the updater response"},
        ErrorCase{"DuplicateVersion",
                  R"({"version":"2.0.0","version":"3.0.0","url":"https://x/a","signature":"s"})",
                  "duplicate field `version`"},
        ErrorCase{"VersionAndName",
                  R"({"version":"2.0.0","name":"3.0.0","url":"https://x/a","signature":"s"})",
                  "duplicate field `version`"},
        ErrorCase{"DuplicateUrl",
                  R"({"version":"2.0.0","url":"https://x/a","url":"https://x/b","signature":"s"})",
                  "duplicate field `url`"},
        ErrorCase{"DuplicateInPlatformEntry",
                  R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://x/a",
                      "signature":"s","signature":"t"}}})",
                  "duplicate field `signature`"},
        ErrorCase{"PlatformEntryWithoutUrl",
                  R"({"version":"2.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
                  "missing field `url`"},
        ErrorCase{"BadPubDate",
                  R"({"version":"2.0.0","pub_date":"2024-13-01T00:00:00Z","url":"https://x/a",
                      "signature":"s"})",
                  "invalid value for `pub_date`: the 'month' component is out of range"},
        ErrorCase{"DayOutOfRange",
                  R"({"version":"2.0.0","pub_date":"2024-02-30T00:00:00Z","url":"https://x/a",
                      "signature":"s"})",
                  "invalid value for `pub_date`: the 'day' component is out of range"},
        ErrorCase{"NotJson", "<html>oops</html>",
                  "error decoding response body: parse error at line 1, column 1: syntax error "
                  "while parsing value - invalid "
                  "literal; last read: '<'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Duplicates are errors only for known fields; the repeated unknown member extra is accepted.
TEST(Manifest, DuplicateUnknownMembersAndPlatformKeysAreNotErrors) {
  auto manifest = read(std::string(R"({"version":"2.0.0","extra":1,"extra":2,"platforms":{)") +
                       R"("linux-x86_64":{"url":"https://x/a",)" + kSig + R"(}}})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
}

TEST(Manifest, LeadingVsAreDroppedAndNameStandsForVersion) {
  // Every leading v is stripped, not just one, so vv1.2.0 reads as 1.2.0. name alone is accepted
  // in place of version.
  auto manifest = read(R"({"name":"vv1.2.0","url":"https://x/a","signature":"s"})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest.value().version.to_string(), "1.2.0");
}

TEST(Manifest, MapFormIgnoresTopLevelUrlAndUsesOnlyTheBuildKey) {
  // When platforms is present, the top-level url and signature are ignored. select_platform then
  // matches only the exact key, and a missing key gives an error instead of falling back to the
  // flat url.
  auto manifest = read(R"({"version":"2.0.0","url":"https://x/flat","signature":"flat",
      "platforms":{"windows-x86_64":{"url":"https://x/win","signature":"w"},
                   "linux-x86_64":{"url":"https://x/linux","signature":"l"}}})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  auto linux_entry = select_platform(manifest.value(), "linux-x86_64");
  ASSERT_TRUE(linux_entry.ok());
  EXPECT_EQ(linux_entry.value().url, "https://x/linux");
  EXPECT_EQ(linux_entry.value().signature, "l");
  auto missing = select_platform(manifest.value(), "linux-aarch64");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "the platform `linux-aarch64` was not found on the response `platforms` object");
}

TEST(Manifest, FlatFormServesEveryPlatform) {
  // Without platforms the manifest is flat, and select_platform returns the same url for any key.
  auto manifest = read(R"({"version":"2.0.0","url":"https://x/any","signature":"s"})");
  ASSERT_TRUE(manifest.ok());
  for (const char* key : {"linux-x86_64", "windows-x86_64", "darwin-aarch64"}) {
    auto entry = select_platform(manifest.value(), key);
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry.value().url, "https://x/any");
  }
}

TEST(Manifest, NullOptionalMembersReadAsAbsent) {
  // A JSON null for an optional member reads like an absent member, and a null platforms keeps the
  // flat form.
  auto manifest = read(R"({"version":"2.0.0","notes":null,"pub_date":null,"platforms":null,
      "url":"https://x/a","signature":"s"})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_FALSE(manifest.value().notes);
  EXPECT_FALSE(manifest.value().pub_date);
  EXPECT_TRUE(manifest.value().flat);
}

TEST(Rfc3339, WritesBackWhatItReads) {
  // Writing normalises the date. Lower-case t and z become upper-case. Trailing zeros of the
  // fraction are trimmed (.250 becomes .25), while all nine nanosecond digits are kept. A +00:00
  // offset is written as Z.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-05-01T12:30:00Z", "2024-05-01T12:30:00Z"},
      {"2024-05-01t12:30:00z", "2024-05-01T12:30:00Z"},
      {"2024-02-29T23:59:59.250+02:00", "2024-02-29T23:59:59.25+02:00"},
      {"2024-05-01T00:00:00.000000001-05:30", "2024-05-01T00:00:00.000000001-05:30"},
      {"2024-05-01T00:00:00+00:00", "2024-05-01T00:00:00Z"},
  };
  for (const auto& [input, written] : cases) {
    auto parsed = parse_rfc3339(input);
    ASSERT_TRUE(parsed.ok()) << input << ": " << parsed.error();
    EXPECT_EQ(format_rfc3339(parsed.value()), written) << input;
  }
  // Rejected inputs: a date alone, no offset, February 29 in a non-leap year, hour 24, trailing
  // text, and a one-digit month.
  for (const char* bad :
       {"2024-05-01", "2024-05-01T12:30:00", "2023-02-29T00:00:00Z", "2024-05-01T24:00:00Z",
        "2024-05-01T12:30:00Zjunk", "2024-5-01T00:00:00Z"}) {
    EXPECT_FALSE(parse_rfc3339(bad).ok()) << bad;
  }
}

struct OfferCase {
  const char* offered;
  const char* running;
  bool allow_downgrades;
  bool offer;
};

TEST(UpdateDecision, OnlyANewerVersionIsOffered) {
  // allow_downgrades lets an older version through (1.1.2 over 1.1.3) but never the same version.
  // A pre-release orders below its release, so 1.1.3-rc.1 is not offered over 1.1.3. Numeric parts
  // compare as numbers: rc.2 sits below rc.10, and 10.0.0 is above 9.9.9.
  const OfferCase cases[] = {
      {"1.2.0", "1.1.3", false, true},       {"1.1.3", "1.1.3", false, false},
      {"1.1.2", "1.1.3", false, false},      {"1.1.4-beta.1", "1.1.3", false, true},
      {"1.1.3-rc.1", "1.1.3", false, false}, {"1.1.3-rc.2", "1.1.3-rc.10", false, false},
      {"1.1.2", "1.1.3", true, true},        {"1.1.3", "1.1.3", true, false},
      {"10.0.0", "9.9.9", false, true},
  };
  for (const OfferCase& c : cases) {
    auto offered = SemVer::parse(c.offered);
    auto running = SemVer::parse(c.running);
    // Every literal in the table must parse. A bad one stops the test here instead of being
    // counted as not offered.
    ASSERT_TRUE(offered.ok() && running.ok());
    EXPECT_EQ(should_offer(offered.value(), running.value(), c.allow_downgrades), c.offer)
        << c.offered << " vs " << c.running;
  }
}

TEST(UpdateInfo, MembersInOrderWithRawJsonSortedByKey) {
  auto decoded = decode_json_body(
      R"({"version":"v1.2.0","url":"https://x/a","signature":"s","b":{"z":1,"a":[true,null]},"a":1.5})");
  ASSERT_TRUE(decoded.ok());
  Update update;
  update.current_version = SemVer::parse("1.1.3").value();
  update.version = SemVer::parse("1.2.0").value();
  update.raw_json = decoded.value().value;
  // Members come out in a fixed order, and an absent date or body is written as null. rawJson is
  // the whole decoded body with its keys sorted at every level, and it keeps the original "v1.2.0"
  // even though version reads 1.2.0.
  EXPECT_EQ(update_info_json(7, update),
            R"({"rid":7,"currentVersion":"1.1.3","version":"1.2.0","date":null,"body":null,)"
            R"("rawJson":{"a":1.5,"b":{"a":[true,null],"z":1},"signature":"s","url":"https://x/a",)"
            R"("version":"v1.2.0"}})");
  // The date keeps its offset and its trimmed fraction, and the quotes in the body are escaped in
  // the output.
  update.date = parse_rfc3339("2024-05-01T12:30:00.5+01:00").value();
  update.body = "Corrections \"majeures\"";
  const std::string json = update_info_json(1, update);
  EXPECT_NE(json.find(R"("date":"2024-05-01T12:30:00.5+01:00","body":"Corrections \"majeures\"")"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace vh::update
