/*
 * Checks minisign verification of update payloads, plus the strict base64 decoder. At suite start
 * the fixture uses the minisign command-line tool to make two password-less key pairs. It signs an
 * installer script and an empty file in prehashed and legacy modes, and keeps all the files in one
 * scratch folder for the whole suite. Keys and signatures are passed as base64 of their file text.
 * Malformed inputs are built by replacing one line of a signature file, or two algorithm bytes of
 * its decoded signature line. Each failure is matched against its exact error text.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include "update/key_encoding.hpp"
#include "updater_test_support.hpp"

namespace vh::update {
namespace {

using test::read_bytes;
using test::read_text;
using test::run;
using test::shell_quote;

// Keys and signatures made by the real minisign for every test of the suite.
class MinisignVerify : public testing::Test {
 protected:
  // The folder is held in a static pointer so the same files serve every test of the suite and are
  // removed once, in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new test::ScratchDir();
    for (const char* key : {"main", "other"}) {
      // Paths are shell-quoted because the temp folder path may contain spaces or quotes. Output
      // is discarded, so only the exit status is checked.
      ASSERT_EQ(run("minisign -G -W -p " + shell_quote(path(std::string(key) + ".pub")) + " -s " +
                    shell_quote(path(std::string(key) + ".sec")) + " >/dev/null"),
                0);
    }
    test::write_bytes(dir_->path() / "installer", std::string("#!/bin/sh\necho update\n"));
    test::write_bytes(dir_->path() / "empty", "");
    // Empty flags make a prehashed signature and -l makes a legacy one. other.sig signs the same
    // installer with the second key.
    sign("main", "installer", "prehashed.sig", "");
    sign("main", "installer", "legacy.sig", "-l");
    sign("other", "installer", "other.sig", "");
    sign("main", "empty", "empty.sig", "");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string path(const std::string& name) { return (dir_->path() / name).string(); }

  static void sign(const char* key, const char* file, const char* signature, const char* flags) {
    // The fixed trusted comment gives every signature the same known text.
    ASSERT_EQ(run(std::string("minisign -S ") + flags + " -s " +
                  shell_quote(path(std::string(key) + ".sec")) + " -m " + shell_quote(path(file)) +
                  " -x " + shell_quote(path(signature)) + " -t 'varnholt update' >/dev/null"),
              0);
  }

  static std::string pubkey(const char* key = "main") {
    // The whole file text, comment line included, is encoded; this is the form
    // verify_update_signature takes.
    return base64_encode(read_text(path(std::string(key) + ".pub")));
  }
  static std::string signature(const char* name) { return base64_encode(read_text(path(name))); }
  static std::vector<std::uint8_t> installer() { return read_bytes(path("installer")); }

  // The signature file with one line replaced.
  static std::string with_line(const char* name, int index, const std::string& line) {
    std::string text = read_text(path(name));
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on newlines and drops any text after the last one. The index is not checked, so it
    // must name a line that exists. Callers use index 1 for the signature line and index 2 for the
    // trusted comment.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    lines[static_cast<std::size_t>(index)] = line;
    std::string out;
    for (const std::string& each : lines) out += each + "\n";
    return base64_encode(out);
  }

  // The signature line of `name` with its algorithm bytes replaced.
  static std::string with_algorithm(const char* name, const char* algorithm) {
    const std::string text = read_text(path(name));
    // Decodes the second line, overwrites its first two bytes, then writes the re-encoded line
    // back in place.
    const std::size_t start = text.find('\n') + 1;
    auto bytes = base64_decode(text.substr(start, text.find('\n', start) - start)).value();
    bytes[0] = static_cast<std::uint8_t>(algorithm[0]);
    bytes[1] = static_cast<std::uint8_t>(algorithm[1]);
    return with_line(name, 1, base64_encode(bytes.data(), bytes.size()));
  }

  static test::ScratchDir* dir_;
};

// Null outside the suite's setup and teardown.
test::ScratchDir* MinisignVerify::dir_ = nullptr;

TEST_F(MinisignVerify, PrehashedAndLegacySignaturesHold) {
  for (const char* name : {"prehashed.sig", "legacy.sig"}) {
    auto verified = verify_update_signature(installer(), pubkey(), signature(name));
    EXPECT_TRUE(verified.ok()) << name << ": " << verified.error();
  }
  // An empty payload also verifies against a signature made over an empty file.
  EXPECT_TRUE(verify_update_signature({}, pubkey(), signature("empty.sig")).ok());
}

TEST_F(MinisignVerify, ChangedInstallerByteFails) {
  for (const char* name : {"prehashed.sig", "legacy.sig"}) {
    auto bytes = installer();
    // Flipping the low bit of the middle byte fails both modes with the generic text, and dropping
    // the last byte fails as well.
    bytes[bytes.size() / 2] ^= 0x01;
    auto verified = verify_update_signature(bytes, pubkey(), signature(name));
    ASSERT_FALSE(verified.ok()) << name;
    EXPECT_EQ(verified.error(), "The signature verification failed");
  }
  auto truncated = installer();
  truncated.pop_back();
  EXPECT_FALSE(verify_update_signature(truncated, pubkey(), signature("prehashed.sig")).ok());
}

TEST_F(MinisignVerify, ChangedTrustedCommentFails) {
  // Changing only the trusted comment line fails with the same text as a changed payload.
  auto verified = verify_update_signature(installer(), pubkey(),
                                          with_line("prehashed.sig", 2, "trusted comment: evil"));
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error(), "The signature verification failed");
}

TEST_F(MinisignVerify, SignatureFromAnotherKeyIsNamedAsSuch) {
  auto verified = verify_update_signature(installer(), pubkey(), signature("other.sig"));
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error(),
            "The signature was created with a different key than the one provided");
}

TEST_F(MinisignVerify, MalformedInputsGiveTheirTexts) {
  struct Case {
    const char* name;
    std::string key;
    std::string signature;
    std::string error;
  };
  // Broken structure or an undecodable base64 line gives kInvalidMinisignEncoding, and unknown
  // algorithm bytes give kUnexpectedAlgorithm. Non-UTF-8 text gets a message naming the key or the
  // signature. An outer base64 error reports the bad byte and its offset, such as the space at
  // offset 3 in "not base64!".
  const Case cases[] = {
      {"SignatureNotMinisign", pubkey(), base64_encode("hello\n"), kInvalidMinisignEncoding},
      {"SignatureLineNotBase64", pubkey(), with_line("prehashed.sig", 1, "!!!!"),
       kInvalidMinisignEncoding},
      {"NoTrustedCommentPrefix", pubkey(), with_line("prehashed.sig", 2, "comment: x"),
       kInvalidMinisignEncoding},
      {"UnknownSignatureAlgorithm", pubkey(), with_algorithm("prehashed.sig", "Xy"),
       kUnexpectedAlgorithm},
      {"KeyNotMinisign", base64_encode("untrusted comment: x\nAAAA\n"), signature("prehashed.sig"),
       kInvalidMinisignEncoding},
      {"NonUtf8Signature", pubkey(), base64_encode("\xff\xfe\xfd"),
       "The update signature is not valid UTF-8 text: the signature must be the base64 contents "
       "of the .sig file made for the update"},
      {"NonUtf8Key", base64_encode("\xc0\x80"), signature("prehashed.sig"),
       "The updater public key is not valid UTF-8 text: the signature must be the base64 "
       "contents of the .sig file made for the update"},
      {"SignatureNotBase64", pubkey(), "not base64!",
       "invalid base64 symbol byte 0x20 at offset 3"},
      {"KeyBadLength", "QUJDRA=", signature("prehashed.sig"), "invalid base64 padding at offset 6"},
  };
  for (const Case& c : cases) {
    // Every case verifies the same valid installer, so each failure comes only from the key or the
    // signature.
    auto verified = verify_update_signature(installer(), c.key, c.signature);
    ASSERT_FALSE(verified.ok()) << c.name;
    EXPECT_EQ(verified.error(), c.error) << c.name;
  }
}

TEST_F(MinisignVerify, KeyWithOtherAlgorithmIsUnsupported) {
  const std::string text = read_text(path("main.pub"));
  const std::size_t start = text.find('\n') + 1;
  auto bytes = base64_decode(text.substr(start)).value();
  // Overwriting the second byte of the decoded key line gives kUnsupportedAlgorithm, which is a
  // different constant from the signature's kUnexpectedAlgorithm.
  bytes[1] = 'X';
  // The comment line is kept unchanged and the key line is rebuilt with its newline before the
  // whole text is base64-encoded.
  const std::string key = text.substr(0, start) + base64_encode(bytes.data(), bytes.size()) + "\n";
  auto verified =
      verify_update_signature(installer(), base64_encode(key), signature("prehashed.sig"));
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error(), kUnsupportedAlgorithm);
}

// Padding is optional, and whitespace before and after the input is skipped. URL-safe symbols,
// leftover bits, a single symbol and padding in the middle all fail. Empty input decodes to no
// bytes.
TEST(Base64, DecodesStandardAlphabetStrictly) {
  EXPECT_EQ(base64_decode("aGk=").value(), (std::vector<std::uint8_t>{'h', 'i'}));
  EXPECT_EQ(base64_decode("aGk").value(), (std::vector<std::uint8_t>{'h', 'i'}));
  EXPECT_EQ(base64_decode(" +/8=\n").value(), (std::vector<std::uint8_t>{0xFB, 0xFF}));
  EXPECT_FALSE(base64_decode("-_8=").ok());  // URL-safe alphabet
  EXPECT_FALSE(base64_decode("aGl=").ok());  // bits left over
  EXPECT_FALSE(base64_decode("a").ok());
  EXPECT_FALSE(base64_decode("aG=k").ok());
  EXPECT_TRUE(base64_decode("").value().empty());
}

}  // namespace
}  // namespace vh::update
