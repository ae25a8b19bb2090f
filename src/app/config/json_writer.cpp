/*
 * Turns values into JSON text for config.json and the page. append_json_string writes quoted
 * string literals and append_json_f32 writes floats in a fixed layout. JsonWriter chains those
 * calls onto one buffer; the caller adds brackets and commas, and take() moves the finished text
 * out.
 */
#include "app/config/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "base/hex.hpp"

namespace vh {
namespace {

// Reserved once per writer so that short replies seldom reallocate.
constexpr std::size_t kInitialCapacity = 128;

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // run_start marks the first byte not yet copied. Plain bytes, including every byte of 0x80 and
  // above, are copied a whole run at a time, so UTF-8 passes through unchanged.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        append_hex_byte(out, byte);
    }
  }
  // Copies the run after the last escaped byte, which is the whole text when nothing needed
  // escaping.
  out.append(text.substr(run_start));
  out.push_back('"');
}

void append_json_f32(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The sign is written before the zero test, so -0.0f gives "-0.0".
  if (std::signbit(value)) out.push_back('-');
  if (value == 0.0f) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form, "d[.ddd]e±XX", then placed by hand.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                       std::chars_format::scientific);
  (void)ec;  // 32 bytes always hold a float
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e_at = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());
  const int n = static_cast<int>(digits.size());
  // 12.5 gives "1.25e+01": digits 125, n 3, kk 2, so the second branch writes "12.5". 50 gives
  // digits 5, kk 2, so the first branch pads it to "50.0".
  const int kk = exponent + 1;  // the value is 0.digits x 10^kk
  if (n <= kk && kk <= 13) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - n), '0');
    out += ".0";
  } else if (1 <= kk && kk <= 13) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (-5 <= kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
}

JsonWriter::JsonWriter() {
  buffer_.reserve(kInitialCapacity);
}

JsonWriter& JsonWriter::raw(std::string_view text) {
  buffer_.append(text);
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  append_json_string(buffer_, text);
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  append_json_string(buffer_, name);
  buffer_.push_back(':');
  return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t value) {
  // 24 bytes hold the 20 digits of the largest uint64.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  buffer_.append(digits, end);
  return *this;
}

JsonWriter& JsonWriter::f32(float value) {
  append_json_f32(buffer_, value);
  return *this;
}

}  // namespace vh
