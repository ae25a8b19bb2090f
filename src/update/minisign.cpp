/*
 * Parses minisign public keys and signature files and checks data against them with libsodium.
 * verify_update_signature is the entry point: it strips one base64 layer from each configured
 * text, requires UTF-8, parses the key and the four-line signature file, then minisign_verify
 * checks the key id, the signature over the data or its BLAKE2b hash, and the global signature
 * over the trusted comment.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/utf8.hpp"
#include "update/key_encoding.hpp"

namespace vh::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Decoded line sizes: two algorithm bytes and an eight-byte key id, then a 64-byte signature (74
// bytes) or a 32-byte key (42 bytes).
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;

bool ensure_sodium() {
  // sodium_init runs once; the function-local static makes later calls reuse its first verdict.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Lines without their "\n" or "\r\n" ends; empty lines at the end are dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Example: "a\r\nb\n\n" gives ["a", "b"]; empty lines in the middle stay and change the line
    // count the parsers check.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

Result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t expected_size) {
  auto bytes = base64_decode(line);
  // Any base64 fault or wrong size collapses to the generic encoding error, so the detailed base64
  // text is not shown here.
  if (!bytes || bytes->size() != expected_size) return fail(kInvalidMinisignEncoding);
  return bytes;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  std::string_view key_line;
  // One line is the bare key; two lines need the untrusted comment first. Anything else, such as a
  // third line, is refused.
  if (lines.size() == 1) {
    key_line = lines[0];
  } else if (lines.size() == 2 && starts_with(lines[0], kUntrustedPrefix)) {
    key_line = lines[1];
  } else {
    return fail(kInvalidMinisignEncoding);
  }
  auto bytes = decode_line(key_line, kKeyLineBytes);
  if (!bytes) return bytes.failure();
  // Only "Ed" keys are accepted; the bytes after it are the key id (2..9) and the key (10..41).
  if ((bytes.value())[0] != 'E' || (bytes.value())[1] != 'd') return fail(kUnsupportedAlgorithm);
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) ||
      !starts_with(lines[2], kTrustedPrefix)) {
    return fail(kInvalidMinisignEncoding);
  }
  auto signature_bytes = decode_line(lines[1], kSignatureLineBytes);
  if (!signature_bytes) return signature_bytes.failure();
  auto global_bytes = decode_line(lines[3], 64);
  if (!global_bytes) return global_bytes.failure();

  MinisignSignature signature;
  const std::uint8_t a = (signature_bytes.value())[0];
  const std::uint8_t b = (signature_bytes.value())[1];
  // "ED" means the signed message is the BLAKE2b hash of the data, "Ed" the data itself; case
  // matters.
  if (a == 'E' && b == 'D') {
    signature.prehashed = true;
  } else if (a == 'E' && b == 'd') {
    signature.prehashed = false;
  } else {
    return fail(kUnexpectedAlgorithm);
  }
  std::copy_n(signature_bytes->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(signature_bytes->begin() + 10, 64, signature.signature.begin());
  // Only the text after "trusted comment: " is kept, and it is exactly this text that the global
  // signature must cover.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy_n(global_bytes->begin(), 64, signature.global_signature.begin());
  return signature;
}

Status minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data) {
  if (!ensure_sodium()) return fail(kVerificationFailed);
  // A key id mismatch fails before any cryptography, with its own message.
  if (key.key_id != signature.key_id) return fail(kOtherKey);

  int verdict = 0;
  if (signature.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    // Unkeyed BLAKE2b with the largest digest libsodium offers, 64 bytes.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verdict = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                          key.key.data());
  } else {
    verdict = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                          key.key.data());
  }
  if (verdict != 0) return fail(kVerificationFailed);

  // The trusted comment is only trustworthy once the global signature binds it to the signature.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  // Signed bytes for the global check: the 64 signature bytes followed directly by the comment,
  // with no separator.
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    return fail(kVerificationFailed);
  }
  return {};
}

namespace {

// A base64 value that must decode to UTF-8 text; `what` names it in the non-text failure.
Result<std::string> decode_text(std::string_view base64, std::string_view what) {
  auto bytes = base64_decode(base64);
  if (!bytes) return bytes.failure();
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!is_valid_utf8(text)) {
    return fail(std::string(what) +
                " is not valid UTF-8 text: the signature must be the base64 contents of the .sig "
                "file made for the update");
  }
  return std::string(text);
}

}  // namespace

Status verify_update_signature(std::span<const std::uint8_t> data, std::string_view pubkey_base64,
                               std::string_view signature_base64) {
  // The key is checked first, so a bad key is reported even when the signature is also bad; each
  // configured value is the base64 of a file whose own lines are base64 again.
  auto key_text = decode_text(pubkey_base64, "The updater public key");
  if (!key_text) return key_text.failure();
  auto signature_text = decode_text(signature_base64, "The update signature");
  if (!signature_text) return signature_text.failure();

  auto key = parse_minisign_public_key(key_text.value());
  if (!key) return key.failure();
  auto signature = parse_minisign_signature(signature_text.value());
  if (!signature) return signature.failure();
  return minisign_verify(key.value(), signature.value(), data);
}

}  // namespace vh::update
