#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vh::update {

// A date-time with its own UTC offset, as RFC 3339 writes it.
struct DateTime {
  int year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC
};

// "2024-05-01T12:30:00Z", "2024-05-01t12:30:00.25+02:00"; the error names the part at fault.
Result<DateTime> parse_rfc3339(std::string_view text);

// "T" between date and time, the fraction without trailing zeros, "Z" for a zero offset.
std::string format_rfc3339(const DateTime& value);

}  // namespace vh::update
