#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

// Standard-alphabet base64 (RFC 4648 section 4), padded.
std::string base64_encode(const std::uint8_t* data, std::size_t size);
inline std::string base64_encode(std::string_view text) {
  return base64_encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Where a base64 text went wrong, for the caller to word.
struct Base64Fault {
  enum class Kind {
    Symbol,      // `symbol` at `offset` is outside the alphabet
    Length,      // `offset` symbols, one too many for whole bytes
    Padding,     // the padding that starts at `offset` is incomplete or too long
    LastSymbol,  // the last symbol, at `offset`, leaves bits that are not zero
  };
  Kind kind = Kind::Symbol;
  std::size_t offset = 0;
  unsigned char symbol = 0;
};

// Decodes standard-alphabet base64. Padding is optional but, when present, must be complete;
// surrounding ASCII whitespace is skipped. Nothing, with `fault` set, when the text is not base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Fault& fault);

// The exact form only: padded, nothing around it. Nothing when `text` is not that.
std::optional<std::vector<std::uint8_t>> base64_decode_exact(std::string_view text);

}  // namespace vh
