// The base64 readers: the updater's (keys and signatures) and the bridge's (bytes payloads). What
// either decodes must encode back to text that decodes to the same bytes, and the bridge's
// reading, padded and without spaces, must never accept what the updater's refuses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/json_text.hpp"
#include "update/key_encoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto lenient = vh::update::base64_decode(text);
  if (lenient) {
    const std::string encoded = vh::base64_encode(lenient->data(), lenient->size());
    const auto again = vh::update::base64_decode(encoded);
    if (!again || again.value() != lenient.value()) __builtin_trap();
  }
  std::string padded;
  if (vh::host::from_base64(text, padded)) {
    const std::string_view bytes = padded;
    if (!lenient || std::string_view(reinterpret_cast<const char*>(lenient->data()),
                                     lenient->size()) != bytes) {
      __builtin_trap();
    }
    std::string again;
    if (!vh::host::from_base64(vh::host::to_base64(padded.data(), padded.size()), again) ||
        again != padded) {
      __builtin_trap();
    }
  }
  return 0;
}
