/*
 * Turns bytes into valid UTF-8 by copying well-formed sequences and replacing each maximal invalid
 * prefix with U+FFFD. ASCII runs go through a word-at-a-time scan, and the string-returning form
 * wraps the buffer-reusing one.
 */
#include "base/lossy_utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vh {
namespace {

// Where the plain ASCII run from `from` ends: eight bytes at a time, as long paths are mostly that.
std::size_t ascii_run_end(const unsigned char* data, std::size_t from, std::size_t size) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t end = from;
  while (end + sizeof(std::uint64_t) <= size) {
    std::uint64_t word = 0;
    std::memcpy(&word, data + end, sizeof word);
    // Any byte with its top bit set stops the fast scan; the byte loop below then finds its exact
    // position.
    if ((word & kHighBits) != 0) break;
    end += sizeof word;
  }
  while (end < size && data[end] < 0x80) ++end;
  return end;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  lossy_utf8_into(bytes, text);
  return text;
}

void lossy_utf8_into(std::string_view bytes, std::string& text) {
  text.clear();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = data[i];
    if (lead < 0x80) {
      // Plain ASCII runs, most of any path, are copied whole.
      const std::size_t end = ascii_run_end(data, i, size);
      text.append(bytes, i, end - i);
      i = end;
      continue;
    }
    std::size_t length = 0;
    // These are the bounds for the second byte; the lead bytes E0, ED, F0 and F4 narrow them to
    // shut out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // valid counts the bytes of the sequence accepted so far, lead included; a lead outside C2..F4
    // (a continuation byte, C0, C1, F5 and up) gets 0.
    std::size_t valid = length == 0 ? 0 : 1;
    for (std::size_t k = 1; k < length && i + k < size; ++k) {
      const unsigned char next = data[i + k];
      const unsigned char min = k == 1 ? low : 0x80;
      const unsigned char max = k == 1 ? high : 0xBF;
      if (next < min || next > max) break;
      ++valid;
    }
    if (length != 0 && valid == length) {
      text.append(bytes, i, length);
      i += length;
    } else {
      text += "\xEF\xBF\xBD";  // one replacement for the longest invalid prefix
      // Example: E2 82 followed by 'A' gives valid 2, so one U+FFFD replaces both bytes and 'A' is
      // read next; a lone 80 advances one byte.
      i += valid == 0 ? 1 : valid;
    }
  }
}

}  // namespace vh
