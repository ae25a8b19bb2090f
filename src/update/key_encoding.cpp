/*
 * Wraps the shared base64 decoder so that its structured fault becomes the update's own error
 * text; describe_symbol and fault_text only shape that message.
 */
#include "update/key_encoding.hpp"

#include "base/hex.hpp"

namespace vh::update {
namespace {

std::string describe_symbol(unsigned char c) {
  // Printable ASCII other than space is quoted; a space, a control byte or a high byte is shown in
  // hex, so a tab reads as "byte 0x09".
  if (c >= 0x21 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  std::string text = "byte 0x";
  append_hex_byte(text, c, HexCase::Upper);
  return text;
}

std::string fault_text(const Base64Fault& fault) {
  switch (fault.kind) {
    case Base64Fault::Kind::Symbol:
      return "invalid base64 symbol " + describe_symbol(fault.symbol) + " at offset " +
             std::to_string(fault.offset);
    case Base64Fault::Kind::Length:
      return "invalid base64 length: " + std::to_string(fault.offset) + " symbols";
    case Base64Fault::Kind::Padding:
      return "invalid base64 padding at offset " + std::to_string(fault.offset);
    case Base64Fault::Kind::LastSymbol:
      break;
  }
  return "invalid base64 last symbol at offset " + std::to_string(fault.offset);
}

}  // namespace

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  Base64Fault fault;
  auto bytes = vh::base64_decode(text, fault);
  if (!bytes) return fail(fault_text(fault));
  return std::move(*bytes);
}

}  // namespace vh::update
