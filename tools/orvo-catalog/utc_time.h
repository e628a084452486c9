// Seconds since 1970-01-01 UTC as a readable UTC date, without the platform's time functions.
#pragma once

#include <cstdint>
#include <string>

namespace orvo::catalog {

// "YYYY-MM-DD hh:mm:ss UTC" (proleptic Gregorian calendar; any 64-bit value is rendered).
std::string utc_date(std::uint64_t seconds);

// How messages show a time: "<seconds> (YYYY-MM-DD hh:mm:ss UTC)".
std::string seconds_and_date(std::uint64_t seconds);

}  // namespace orvo::catalog
