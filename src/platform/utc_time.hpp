#pragma once

#include <ctime>

namespace vh::platform {

// The calendar time in UTC of `seconds` since 1970; safe to call from any thread.
std::tm utc_calendar_time(std::time_t seconds);

}  // namespace vh::platform
