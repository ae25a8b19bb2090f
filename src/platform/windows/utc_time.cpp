/*
 * Splits epoch seconds into UTC calendar fields, ignoring gmtime_s's status.
 */
#include "platform/utc_time.hpp"

namespace vh::platform {

std::tm utc_calendar_time(std::time_t seconds) {
  std::tm utc{};
  ::gmtime_s(&utc, &seconds);
  return utc;
}

}  // namespace vh::platform
