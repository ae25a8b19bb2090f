/*
 * Encodes and decodes standard-alphabet base64. Decoding trims whitespace, separates trailing '=',
 * checks symbols, length, padding and the unused bits in that order, and reports the first fault
 * with its offset. The strict variant refuses anything but whole padded groups and then reuses the
 * lenient path.
 */
#include "base/base64.hpp"

#include <array>

namespace vh {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_decode_table() {
  std::array<int, 256> table{};
  // Every byte outside the alphabet maps to -1, so '=' and whitespace count as bad symbols when
  // they appear inside the data.
  for (int& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<int, 256> kDecode = make_decode_table();

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Fault& fault) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  const std::string_view body = text.substr(begin, end - begin);

  // Only trailing '=' counts as padding; "QQ=A" stops at its '=' with a Symbol fault.
  std::size_t data_length = body.size();
  while (data_length > 0 && body[data_length - 1] == '=') --data_length;
  const std::size_t padding = body.size() - data_length;

  for (std::size_t i = 0; i < data_length; ++i) {
    const auto symbol = static_cast<unsigned char>(body[i]);
    if (kDecode[symbol] < 0) {
      fault = {Base64Fault::Kind::Symbol, begin + i, symbol};
      return std::nullopt;
    }
  }
  // A single leftover symbol holds only 6 bits, too few for a byte: "QUJDR" has 5 symbols and
  // fails here.
  if (data_length % 4 == 1) {
    fault = {Base64Fault::Kind::Length, data_length, 0};
    return std::nullopt;
  }
  // "QQ=" has 2 + 1 = 3 symbols, not a multiple of four, so it is a Padding fault; so is "QQ===".
  if (padding > 0 && (padding > 2 || (data_length + padding) % 4 != 0)) {
    fault = {Base64Fault::Kind::Padding, begin + data_length, 0};
    return std::nullopt;
  }

  std::vector<std::uint8_t> out;
  out.reserve(data_length / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  int bits = 0;
  // For "QQ==", Q is 16: after two symbols the accumulator is 1040 with 12 bits, 1040 >> 4 gives
  // byte 65, and 4 bits are left, whose value 1040 & 15 is 0, so the text passes.
  for (std::size_t i = 0; i < data_length; ++i) {
    accumulator = (accumulator << 6) |
                  static_cast<std::uint32_t>(kDecode[static_cast<unsigned char>(body[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xFF));
    }
  }
  // Bits left over in the last symbol must be zero, or two texts would decode to the same bytes.
  if (bits > 0 && (accumulator & ((1u << bits) - 1)) != 0) {
    fault = {Base64Fault::Kind::LastSymbol, begin + data_length - 1, 0};
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode_exact(std::string_view text) {
  // Whole groups of four leave no room for missing padding; whitespace at either end is the
  // one thing the lenient reading would skip.
  if (text.size() % 4 != 0) return std::nullopt;
  if (!text.empty() && (is_space(text.front()) || is_space(text.back()))) return std::nullopt;
  Base64Fault fault;
  return base64_decode(text, fault);
}

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  // A final group of one byte, such as 65, encodes as "QQ==", with '=' in place of the two missing
  // symbols.
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t chunk = (static_cast<std::uint32_t>(data[i]) << 16) |
                                (i + 1 < size ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
                                (i + 2 < size ? static_cast<std::uint32_t>(data[i + 2]) : 0);
    out.push_back(kAlphabet[(chunk >> 18) & 63]);
    out.push_back(kAlphabet[(chunk >> 12) & 63]);
    out.push_back(i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=');
    out.push_back(i + 2 < size ? kAlphabet[chunk & 63] : '=');
  }
  return out;
}

}  // namespace vh
