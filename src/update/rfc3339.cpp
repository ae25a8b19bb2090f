/*
 * Parses and writes RFC 3339 date-times. parse_rfc3339 walks the text once through a Reader cursor
 * that consumes fixed-width digits and single separator characters, checking each component's
 * range as it goes and naming the first component that fails; format_rfc3339 writes a DateTime
 * back in one fixed shape.
 */
#include "update/rfc3339.hpp"

#include <cstdio>

namespace vh::update {
namespace {

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must be 1..12 here; parse_rfc3339 checks it before asking. For 2024 February gives 29,
  // for 1900 it gives 28 since 1900 is a century not divisible by 400.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Exactly `count` decimal digits.
  bool digits(int count, int& out) {
    // On failure the cursor does not move and `out` keeps its old value.
    if (pos_ + static_cast<std::size_t>(count) > text_.size()) return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text_[pos_ + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    pos_ += static_cast<std::size_t>(count);
    out = value;
    return true;
  }

  bool literal(std::string_view choices) {
    // Consumes one character if it is any of `choices`, so "Tt " accepts either case of T or a
    // space.
    if (pos_ >= text_.size() || choices.find(text_[pos_]) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }

  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

Failure component_error(const char* component) {
  return fail(std::string("the '") + component + "' component could not be parsed");
}

Failure range_error(const char* component) {
  return fail(std::string("the '") + component + "' component is out of range");
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Reader in(text);
  DateTime value;
  // The year is exactly four digits, so only 0000 to 9999 parse.
  if (!in.digits(4, value.year)) return component_error("year");
  if (!in.literal("-") || !in.digits(2, value.month)) return component_error("month");
  if (value.month < 1 || value.month > 12) return range_error("month");
  if (!in.literal("-") || !in.digits(2, value.day)) return component_error("day");
  if (value.day < 1 || value.day > days_in_month(value.year, value.month)) {
    return range_error("day");
  }
  if (!in.literal("Tt ")) return fail("the date and time must be separated by 'T'");
  if (!in.digits(2, value.hour)) return component_error("hour");
  if (value.hour > 23) return range_error("hour");
  if (!in.literal(":") || !in.digits(2, value.minute)) return component_error("minute");
  if (value.minute > 59) return range_error("minute");
  if (!in.literal(":") || !in.digits(2, value.second)) return component_error("second");
  // Second 60 is refused, so a leap second does not parse.
  if (value.second > 59) return range_error("second");
  if (in.literal(".")) {
    int digit_count = 0;
    std::uint32_t nanos = 0;
    int digit = 0;
    while (in.digits(1, digit)) {
      // Digits past the ninth are read but dropped; fewer are scaled up, so ".25" gives 25 and
      // then 250000000 ns.
      if (digit_count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(digit);
      ++digit_count;
    }
    if (digit_count == 0) return component_error("subsecond");
    for (int i = digit_count; i < 9; ++i) nanos *= 10;
    value.nanosecond = nanos;
  }
  if (in.literal("Zz")) {
    value.offset_minutes = 0;
  } else {
    // The sign is peeked before literal consumes it; "-05:30" gives -330 minutes.
    const char sign = in.peek();
    if (!in.literal("+-")) return component_error("offset hour");
    int hours = 0;
    int minutes = 0;
    if (!in.digits(2, hours)) return component_error("offset hour");
    if (hours > 23) return range_error("offset hour");
    if (!in.literal(":") || !in.digits(2, minutes)) return component_error("offset minute");
    if (minutes > 59) return range_error("offset minute");
    value.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
  }
  // Anything after the offset, even whitespace, fails.
  if (!in.at_end()) return fail("unexpected trailing characters");
  return value;
}

std::string format_rfc3339(const DateTime& value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", value.year, value.month,
                value.day, value.hour, value.minute, value.second);
  std::string out(buffer);
  if (value.nanosecond != 0) {
    // Nine zero-padded digits with trailing zeros then stripped: 250000000 becomes ".25"; a zero
    // fraction is left out.
    std::snprintf(buffer, sizeof buffer, "%09u", static_cast<unsigned>(value.nanosecond));
    std::string fraction(buffer);
    while (fraction.back() == '0') fraction.pop_back();
    out += '.' + fraction;
  }
  // A zero offset is always written as Z, so a parsed "+00:00" comes back as "Z".
  if (value.offset_minutes == 0) {
    out += 'Z';
  } else {
    const int magnitude = value.offset_minutes < 0 ? -value.offset_minutes : value.offset_minutes;
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", value.offset_minutes < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    out += buffer;
  }
  return out;
}

}  // namespace vh::update
