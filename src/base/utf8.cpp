/*
 * Decodes and encodes UTF-8 one code point at a time. next_code_point rejects malformed,
 * truncated, overlong, surrogate and out-of-range sequences, is_valid_utf8 walks a whole string
 * with it, and append_utf8 writes the shortest form of a value.
 */
#include "base/utf8.hpp"

namespace vh {

// Requires pos below bytes.size(), since the lead byte is read unchecked; on false, pos is left
// where it was.
bool next_code_point(std::string_view bytes, std::size_t& pos, std::uint32_t& code_point) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(pos);
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  if (lead < 0x80) {
    code_point = lead;
    ++pos;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  // A sequence cut off by the end of input fails rather than reading past it.
  if (pos + length > bytes.size()) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = at(pos + i);
    if ((next & 0xC0) != 0x80) return false;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  // minimum catches overlong forms that the lead range lets through: E0 80 80 decodes to 0, below
  // 0x800, and F4 90 80 80 gives 0x110000, past the limit.
  if (code_point < minimum || code_point > 0x10FFFF) return false;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
  pos += length;
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  std::uint32_t ignored = 0;
  while (pos < bytes.size()) {
    if (!next_code_point(bytes, pos, ignored)) return false;
  }
  return true;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace vh
