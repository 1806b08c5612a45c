#pragma once
// Serial numbers and calendar dates, for every reader and the number formats alike.

#include "engine/core/cell.h"

#include <cstdint>
#include <optional>

namespace carrowind::engine {

struct CivilDate {
    int year = 0, month = 0, day = 0;
    bool operator==(const CivilDate&) const = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (after H. Hinnant).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
CivilDate civilFromDays(std::int64_t days);
bool isLeapYear(std::int64_t year);
// Whether the month exists and has the day.
bool isCalendarDate(std::int64_t year, unsigned month, unsigned day);

// The day a whole serial number shows. The 1900 system shows serial 0 as 1900-01-00 and serial 60
// as 1900-02-29, days that are no dates, so they come back as such.
CivilDate dateOfSerial(std::int64_t serial, DateSystem system);
// The serial number of a day; nullopt before the system's first day (1900-01-01 for the 1900
// system, serial 0 for the others). 1899-12-31 is serial 0 of the 1900 system.
std::optional<std::int64_t> serialOfDate(std::int64_t year, unsigned month, unsigned day, DateSystem system);

}  // namespace carrowind::engine
