#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vh::update {

// A minisign public key: the key line of a minisign .pub file, "Ed" + key id + Ed25519 key.
struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A minisign signature file: the signature line ("Ed" legacy, signing the bytes themselves, or
// "ED", signing their BLAKE2b-512 hash), the trusted comment and the global signature that binds
// the comment to the signature.
struct MinisignSignature {
  bool prehashed = true;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

inline constexpr char kInvalidMinisignEncoding[] = "Invalid encoding in minisign data";
inline constexpr char kUnexpectedAlgorithm[] = "Unexpected signature algorithm";
inline constexpr char kUnsupportedAlgorithm[] =
    "This signature algorithm is not supported by this implementation";
inline constexpr char kOtherKey[] =
    "The signature was created with a different key than the one provided";
inline constexpr char kVerificationFailed[] = "The signature verification failed";

// The text of a .pub file (comment line and key line), or the key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// The text of a .minisig file: untrusted comment, signature, trusted comment, global signature.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

Status minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data);

// Checks `data` against the configured key and the update's signature, each given as the base64
// of the file's text. Every failure's text is the one the page shows.
Status verify_update_signature(std::span<const std::uint8_t> data, std::string_view pubkey_base64,
                               std::string_view signature_base64);

}  // namespace vh::update
