/*
 * Turns a count of seconds since 1970 into UTC text with integer arithmetic alone, so no time zone
 * or locale affects it. seconds_and_date puts the raw count before the text that utc_date builds.
 */
#include "utc_time.h"

#include <cstdio>

namespace orvo::catalog {

std::string utc_date(std::uint64_t seconds) {
  constexpr std::uint64_t kSecondsPerDay = 86400;
  const std::uint64_t days = seconds / kSecondsPerDay;
  const std::uint64_t in_day = seconds % kSecondsPerDay;
  // Civil date from a day count (H. Hinnant's algorithm), in unsigned arithmetic: shifting the
  // epoch to 0000-03-01 keeps every intermediate value non-negative.
  constexpr std::uint64_t kDaysFromYearZero = 719468;
  constexpr std::uint64_t kDaysPerEra = 146097;
  const std::uint64_t z = days + kDaysFromYearZero;
  const std::uint64_t era = z / kDaysPerEra;
  const std::uint64_t doe = z - era * kDaysPerEra;
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years run from March here, so a leap day falls last. For 0 seconds doy is 306, which gives mp
  // 10, day 1, month 1 and, with the year's carry, 1970.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // The largest 64-bit input has a twelve-digit year, so 31 characters are the most written.
  char text[64];
  std::snprintf(text, sizeof text, "%04llu-%02llu-%02llu %02llu:%02llu:%02llu UTC",
                static_cast<unsigned long long>(year), static_cast<unsigned long long>(month),
                static_cast<unsigned long long>(day),
                static_cast<unsigned long long>(in_day / 3600),
                static_cast<unsigned long long>(in_day / 60 % 60),
                static_cast<unsigned long long>(in_day % 60));
  return text;
}

std::string seconds_and_date(std::uint64_t seconds) {
  return std::to_string(seconds) + " (" + utc_date(seconds) + ")";
}

}  // namespace orvo::catalog
