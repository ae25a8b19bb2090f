// Reading config.json: a small JSON reader that builds the AppConfig as it goes, so that every
// message can name the place where the reading stopped.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "app/config/records_json.hpp"
#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "host/args.hpp"

namespace vh {
namespace {

// Nesting deeper than this is refused rather than risking the stack on a crafted file.
constexpr int kMaxDepth = 128;

bool is_json_whitespace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// The names and wording of one two-field record, in its object and array forms.
struct PairShape {
  const char* first_key;
  const char* second_key;
  const char* expected_length;  // "struct AppConfig with 2 elements"
};

constexpr PairShape kAppConfigShape{"default_install_path", "installed_games",
                                    "struct AppConfig with 2 elements"};
constexpr PairShape kInstalledGameShape{"uuid", "path", "struct InstalledGame with 2 elements"};

class ConfigTextReader {
 public:
  explicit ConfigTextReader(std::string_view text) : text_(text) {}

  Result<AppConfig> read() {
    AppConfig config;
    if (read_app_config(config) && at_end_of_document()) return config;
    return fail(std::move(*error_));
  }

 private:
  // --- places and errors -------------------------------------------------------------------

  // Line and column of the byte before `index`: the last byte read, or the one peeked at when
  // `index` is one past the cursor.
  std::string place(std::size_t index) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    const std::size_t column = index > line_start ? index - line_start : 0;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
  }

  // An error found on the byte just read.
  bool fail_here(std::string message) {
    error_ = std::move(message) + place(pos_);
    return false;
  }
  // An error found on the byte at the cursor, not yet read.
  bool fail_ahead(std::string message) {
    error_ = std::move(message) + place(pos_ < text_.size() ? pos_ + 1 : pos_);
    return false;
  }

  // --- characters ----------------------------------------------------------------------------

  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  int next_non_whitespace() {
    while (is_json_whitespace(peek())) ++pos_;
    return peek();
  }

  bool enter() {
    if (++depth_ > kMaxDepth) return fail_here("recursion limit exceeded");
    return true;
  }

  // --- plain JSON values --------------------------------------------------------------------

  bool read_literal(std::string_view word, Json value, Json& out) {
    for (char expected : word) {
      if (peek() == -1) return fail_ahead("EOF while parsing a value");
      if (peek() != static_cast<unsigned char>(expected)) return fail_ahead("expected ident");
      ++pos_;
    }
    out = std::move(value);
    return true;
  }

  bool read_hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (peek() == -1) return fail_ahead("EOF while parsing a string");
      const int digit = hex_digit_value(static_cast<char>(peek()));
      if (digit < 0) return fail_ahead("invalid escape");
      ++pos_;
      out = out * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // Whether a `\u` escape of a low surrogate stands at the cursor.
  bool low_surrogate_escape_ahead() const {
    if (text_.substr(pos_, 2) != "\\u" || pos_ + 6 > text_.size()) return false;
    std::uint32_t unit = 0;
    for (std::size_t i = pos_ + 2; i < pos_ + 6; ++i) {
      const int digit = hex_digit_value(text_[i]);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return unit >= 0xDC00 && unit <= 0xDFFF;
  }

  // `lenient`: a lone surrogate becomes U+FFFD instead of an error. Keys are read so, since such
  // a key can only be one of the keys that are skipped.
  bool read_unicode_escape(std::string& out, bool lenient) {
    constexpr std::uint32_t kReplacement = 0xFFFD;
    std::uint32_t unit = 0;
    if (!read_hex4(unit)) return false;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (lenient && (low || (high && !low_surrogate_escape_ahead()))) {
      append_utf8(out, kReplacement);
      return true;
    }
    if (low) return fail_here("lone leading surrogate in hex escape");
    if (high) {
      if (text_.substr(pos_, 2) != "\\u") return fail_here("unexpected end of hex escape");
      pos_ += 2;
      std::uint32_t low_unit = 0;
      if (!read_hex4(low_unit)) return false;
      if (low_unit < 0xDC00 || low_unit > 0xDFFF) {
        return fail_here("lone leading surrogate in hex escape");
      }
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low_unit - 0xDC00);
    }
    append_utf8(out, unit);
    return true;
  }

  // The cursor is on the opening quote.
  bool read_string(std::string& out, bool lenient = false) {
    ++pos_;
    out.clear();
    for (;;) {
      const int c = peek();
      if (c == -1) return fail_ahead("EOF while parsing a string");
      ++pos_;
      if (c == '"') return true;
      if (c < 0x20)
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      const int escape = peek();
      if (escape == -1) return fail_ahead("EOF while parsing a string");
      ++pos_;
      switch (escape) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          if (!read_unicode_escape(out, lenient)) return false;
          break;
        default:
          return fail_here("invalid escape");
      }
    }
  }

  bool read_digits() {
    if (!is_digit(peek()))
      return peek() == -1 ? fail_ahead("EOF while parsing a value") : fail_ahead("invalid number");
    while (is_digit(peek())) ++pos_;
    return true;
  }

  // Checks the number's form and moves past it; `integral` tells whether it had neither a
  // fraction nor an exponent.
  bool scan_number(bool& integral) {
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
      if (is_digit(peek())) return fail_ahead("invalid number");
    } else if (!read_digits()) {
      return false;
    }
    integral = true;
    if (peek() == '.') {
      ++pos_;
      integral = false;
      if (!read_digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      integral = false;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!read_digits()) return false;
    }
    return true;
  }

  bool read_number(Json& out) {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    bool integral = true;
    if (!scan_number(integral)) return false;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (integral) {
      if (negative) {
        std::int64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) {
          out = value;
          return true;
        }
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) {
          out = value;
          return true;
        }
      }
    }
    double value = 0;
    if (std::from_chars(first, last, value).ec != std::errc()) {
      return fail_here("number out of range");
    }
    out = value;
    return true;
  }

  // A value that is not what the record wants: scalars are read whole so the message can quote
  // them; for an array or object only its kind matters, and the cursor stays on its bracket.
  bool read_unwanted(Json& out) {
    switch (peek()) {
      case -1:
        return fail_ahead("EOF while parsing a value");
      case '[':
        out = Json::array();
        return true;
      case '{':
        out = Json::object();
        return true;
      case 'n':
        return read_literal("null", Json(), out);
      case 't':
        return read_literal("true", Json(true), out);
      case 'f':
        return read_literal("false", Json(false), out);
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        out = std::move(text);
        return true;
      }
      default:
        if (peek() == '-' || is_digit(peek())) return read_number(out);
        return fail_ahead("expected value");
    }
  }

  bool fail_invalid_type(const char* expected) {
    Json found;
    if (!read_unwanted(found)) return false;
    return fail_here(host::invalid_type_message(found, expected));
  }

  // Skips one value of any kind, checking only that it is well formed: what it holds is never
  // converted, so a number beyond any range or a lone surrogate in a skipped value is no error.
  bool skip_value() {
    const int c = next_non_whitespace();
    switch (c) {
      case '[':
        return skip_container(']', "EOF while parsing a list", false);
      case '{':
        return skip_container('}', "EOF while parsing an object", true);
      case '"': {
        std::string ignored;
        return read_string(ignored, true);
      }
      default: {
        if (c != '-' && !is_digit(c)) {
          Json ignored;
          return read_unwanted(ignored);
        }
        bool integral = true;
        return scan_number(integral);
      }
    }
  }

  bool skip_container(int close, const char* eof_message, bool members) {
    ++pos_;
    if (!enter()) return false;
    bool first = true;
    for (;;) {
      if (!has_next_element(close, first, eof_message,
                            members ? "expected `,` or `}`" : "expected `,` or `]`")) {
        if (error_) return false;
        break;
      }
      if (members) {
        std::string key;
        if (!read_key(key) || !read_colon()) return false;
      }
      if (!skip_value()) return false;
    }
    --depth_;
    return true;
  }

  // Whether another element or member follows; consumes the separating comma or, at the end,
  // the closing bracket. False with error_ set on malformed input.
  bool has_next_element(int close, bool& first, const char* eof_message,
                        const char* separator_message) {
    const int c = next_non_whitespace();
    if (c == -1) return fail_ahead(eof_message);
    if (c == close) {
      ++pos_;
      return false;
    }
    if (first) {
      first = false;
      return true;
    }
    if (c != ',') return fail_ahead(separator_message);
    ++pos_;
    const int after = next_non_whitespace();
    if (after == close) return fail_ahead("trailing comma");
    if (after == -1) return fail_ahead("EOF while parsing a value");
    return true;
  }

  // A member's key; the colon follows with read_colon.
  bool read_key(std::string& key) {
    const int c = next_non_whitespace();
    if (c == -1) return fail_ahead("EOF while parsing an object");
    if (c != '"') return fail_ahead("key must be a string");
    return read_string(key, true);
  }

  bool read_colon() {
    const int colon = next_non_whitespace();
    if (colon == -1) return fail_ahead("EOF while parsing an object");
    if (colon != ':') return fail_ahead("expected `:`");
    ++pos_;
    return true;
  }

  // --- the records ---------------------------------------------------------------------------

  bool read_string_field(std::string& out) {
    if (next_non_whitespace() != '"') return fail_invalid_type("a string");
    return read_string(out);
  }

  template <typename ReadFirst, typename ReadSecond>
  bool read_pair(const PairShape& shape, const char* expected_kind, ReadFirst read_first,
                 ReadSecond read_second) {
    const int c = next_non_whitespace();
    if (c == '{') return read_pair_object(shape, read_first, read_second);
    if (c == '[') return read_pair_array(shape, read_first, read_second);
    return fail_invalid_type(expected_kind);
  }

  template <typename ReadFirst, typename ReadSecond>
  bool read_pair_object(const PairShape& shape, ReadFirst& read_first, ReadSecond& read_second) {
    ++pos_;
    if (!enter()) return false;
    bool seen_first = false;
    bool seen_second = false;
    bool first = true;
    for (;;) {
      // The closing brace is only looked at when the fields turn out missing.
      const int c = next_non_whitespace();
      if (c == '}' && (!seen_first || !seen_second)) break;
      if (!has_next_element('}', first, "EOF while parsing an object", "expected `,` or `}`")) {
        if (error_) return false;
        --depth_;
        return true;
      }
      std::string key;
      if (!read_key(key)) return false;
      const bool is_first = key == shape.first_key;
      const bool is_second = !is_first && key == shape.second_key;
      if ((is_first && seen_first) || (is_second && seen_second)) {
        return fail_here("duplicate field `" + key + "`");
      }
      if (!read_colon()) return false;
      if (is_first) {
        if (!read_first()) return false;
        seen_first = true;
      } else if (is_second) {
        if (!read_second()) return false;
        seen_second = true;
      } else if (!skip_value()) {
        return false;
      }
    }
    if (!seen_first) return fail_here(std::string("missing field `") + shape.first_key + "`");
    return fail_here(std::string("missing field `") + shape.second_key + "`");
  }

  template <typename ReadFirst, typename ReadSecond>
  bool read_pair_array(const PairShape& shape, ReadFirst& read_first, ReadSecond& read_second) {
    ++pos_;
    if (!enter()) return false;
    bool first = true;
    for (int index = 0; index < 2; ++index) {
      const int c = next_non_whitespace();
      if (c == ']') {
        return fail_here("invalid length " + std::to_string(index) + ", expected " +
                         shape.expected_length);
      }
      if (!has_next_element(']', first, "EOF while parsing a list", "expected `,` or `]`")) {
        return false;
      }
      if (!(index == 0 ? read_first() : read_second())) return false;
    }
    // Exactly two: anything further is refused where it stands.
    const int c = next_non_whitespace();
    if (c == ']') {
      ++pos_;
      --depth_;
      return true;
    }
    if (c == -1) return fail_ahead("EOF while parsing a list");
    if (c == ',') {
      ++pos_;
      if (next_non_whitespace() == ']') return fail_ahead("trailing comma");
    }
    return fail_ahead("trailing characters");
  }

  bool read_installed_game(InstalledGame& game) {
    return read_pair(
        kInstalledGameShape, "struct InstalledGame", [&] { return read_string_field(game.uuid); },
        [&] { return read_string_field(game.path); });
  }

  bool read_game_list(std::vector<InstalledGame>& games) {
    if (next_non_whitespace() != '[') return fail_invalid_type("a sequence");
    ++pos_;
    if (!enter()) return false;
    games.clear();
    bool first = true;
    while (has_next_element(']', first, "EOF while parsing a list", "expected `,` or `]`")) {
      InstalledGame game;
      if (!read_installed_game(game)) return false;
      games.push_back(std::move(game));
    }
    if (error_) return false;
    --depth_;
    return true;
  }

  bool read_app_config(AppConfig& config) {
    return read_pair(
        kAppConfigShape, "struct AppConfig",
        [&] { return read_string_field(config.default_install_path); },
        [&] { return read_game_list(config.installed_games); });
  }

  bool at_end_of_document() {
    if (next_non_whitespace() == -1) return true;
    return fail_ahead("trailing characters");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::optional<std::string> error_;
};

}  // namespace

Result<AppConfig> parse_app_config(std::string_view text) {
  return ConfigTextReader(text).read();
}

}  // namespace vh
