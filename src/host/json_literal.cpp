#include "host/json_literal.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vh::host {
namespace {

constexpr std::string_view kProtoKey = "__proto__";

// A one-pass reader of the strict JSON grammar. Open containers are kept as bits, so the depth
// bound is the only limit and nothing is allocated.
class LiteralScan {
 public:
  explicit LiteralScan(std::string_view text) : text_(text) {}

  bool run() {
    skip_space();
    if (!value()) return false;
    while (depth_ > 0) {
      skip_space();
      const bool in_object = is_object(depth_ - 1);
      const char c = next();
      if (c == ',') {
        if (in_object && !member_key()) return false;
        skip_space();
        if (!value()) return false;
      } else if (c == (in_object ? '}' : ']')) {
        --depth_;
      } else {
        return false;
      }
    }
    skip_space();
    return pos_ == text_.size();
  }

 private:
  // One value. An opened container's first member is read in the same loop, the rest of its
  // members by run(), so nesting never recurses.
  bool value() {
    for (;;) {
      const char c = peek();
      if (c == '{' || c == '[') {
        ++pos_;
        const bool object = c == '{';
        if (!open(object)) return false;
        skip_space();
        if (peek() == (object ? '}' : ']')) {
          ++pos_;
          --depth_;
          return true;
        }
        if (object && !member_key()) return false;
        skip_space();
        continue;
      }
      switch (c) {
        case '"':
          ++pos_;
          return string_body(nullptr);
        case 't':
          return keyword("true");
        case 'f':
          return keyword("false");
        case 'n':
          return keyword("null");
        default:
          return number();
      }
    }
  }

  // `"key"`, then `:`; whitespace before it skipped.
  bool member_key() {
    skip_space();
    if (next() != '"') return false;
    bool is_proto = false;
    if (!string_body(&is_proto) || is_proto) return false;
    skip_space();
    return next() == ':';
  }

  // After the opening quote, up to and including the closing one.
  bool string_body(bool* is_proto) {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') {
        // No escape can spell the key (\u is refused), so its raw bytes are its name.
        if (is_proto) *is_proto = text_.substr(start, pos_ - 1 - start) == kProtoKey;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (pos_ >= text_.size()) return false;
        switch (text_[pos_++]) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
            break;
          default:  // \u among them
            return false;
        }
      } else if (c >= 0x80 && !utf8_tail(c)) {
        return false;
      }
    }
    return false;
  }

  // The rest of a character whose first byte `lead` has been read: well-formed UTF-8 (no
  // overlong form, no surrogate, nothing past U+10FFFF), and neither U+2028 nor U+2029.
  bool utf8_tail(unsigned char lead) {
    std::size_t extra = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1Fu;
      least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0Fu;
      least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07u;
      least = 0x10000;
    } else {
      return false;
    }
    if (text_.size() - pos_ < extra) return false;
    for (std::size_t i = 0; i < extra; ++i) {
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if ((c & 0xC0u) != 0x80u) return false;
      code = (code << 6) | (c & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    return code != 0x2028 && code != 0x2029;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number() {
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (peek() == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) return false;
    }
    return true;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  bool keyword(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool open(bool object) {
    if (depth_ >= kMaxLiteralDepth) return false;
    const auto bit = std::uint64_t{1} << (depth_ % 64);
    auto& slot = kinds_[static_cast<std::size_t>(depth_ / 64)];
    slot = object ? (slot | bit) : (slot & ~bit);
    ++depth_;
    return true;
  }

  bool is_object(int level) const {
    return (kinds_[static_cast<std::size_t>(level / 64)] >> (level % 64)) & 1u;
  }

  void skip_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  char next() { return pos_ < text_.size() ? text_[pos_++] : '\0'; }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::array<std::uint64_t, (kMaxLiteralDepth + 63) / 64> kinds_{};
};

}  // namespace

bool is_plain_json_literal(std::string_view json_text) {
  return LiteralScan(json_text).run();
}

}  // namespace vh::host
