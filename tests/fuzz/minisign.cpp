// The minisign readers: the input read as a signature file and checked against a real key and
// the message it signs (tests/fixtures/fuzz/minisign holds real signatures made with it), read as
// a public-key file, and given as the update's base64 signature, as the updater gets it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "update/key_encoding.hpp"
#include "update/minisign.hpp"

namespace {

using namespace vh::update;
using vh::base64_encode;

constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key AE46D150BE3E7E0\n"
    "RWTg5+MLFW3kCo8AnD+4c9CVfJdVY/9K+tgxYQDnEsVSQy7BgpOlrnuO\n";
constexpr std::string_view kMessage = "varnholt-installer update 1.2.0\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MinisignPublicKey key = [] {
    auto parsed = parse_minisign_public_key(kPublicKey);
    if (!parsed) __builtin_trap();
    return parsed.value();
  }();
  static const std::string key_base64 = base64_encode(kPublicKey);
  const std::span message(reinterpret_cast<const std::uint8_t*>(kMessage.data()), kMessage.size());

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto signature = parse_minisign_signature(text)) {
    (void)minisign_verify(key, signature.value(), message);
  }
  (void)parse_minisign_public_key(text);
  (void)verify_update_signature(message, key_base64, base64_encode(text));
  return 0;
}
