#pragma once
// The value grammars of OpenDocument cells: xsd:double numbers, ISO 8601 dates (office:date-value)
// and durations (office:time-value), and the workbook's null date (table:null-date).

#include "../cell.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace carrowind::engine::ods {

// A calendar day as a count of days from 1970-01-01 (proleptic Gregorian).
using CivilDay = std::int64_t;

CivilDay civilDay(std::int64_t year, unsigned month, unsigned day);

// The day a serial number of 0 stands for. OpenDocument's default is 1899-12-30.
struct NullDate {
    CivilDay day = civilDay(1899, 12, 30);
    bool operator==(const NullDate&) const = default;
};

// The date system whose serials the reader hands out for this null date: the default null date
// and 1904-01-01 line up with the two systems the number formats render (from 1900-03-01 on, the
// 1900 system counts from 1899-12-30 too); any other null date is served in the 1900 system.
DateSystem dateSystemFor(const NullDate& nullDate);

// Parses "YYYY-MM-DD" (table:null-date). nullopt for anything else.
std::optional<NullDate> parseNullDate(std::string_view text);

// A number as cells store it (xsd:double); nullopt for garbage, NaN or infinity.
std::optional<double> parseNumber(std::string_view text);

// "2024-03-14", "2024-03-14T18:30:00.25" (a zone suffix is ignored) to a serial of `system`,
// the way the format renderer counts days (1900 has its 29 February). nullopt when the text is no
// such date or lies before the system's first day.
std::optional<double> parseDateValue(std::string_view text, DateSystem system);

// "PT18H30M00S", "-P1DT2H", "PT0.5S" to a fraction of days. nullopt when the text is no
// duration or uses years or months, which have no fixed length.
std::optional<double> parseDuration(std::string_view text);

}  // namespace carrowind::engine::ods
