#pragma once
// The value grammars of OpenDocument cells: xsd:double numbers, ISO 8601 dates (office:date-value)
// and durations (office:time-value), and the workbook's null date (table:null-date).

#include "engine/core/cell.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace carrowind::engine::ods {

// The day a serial number of 0 stands for, in days since 1970-01-01. OpenDocument's default is
// 1899-12-30.
struct NullDate {
    std::int64_t day = -25569;
    bool operator==(const NullDate&) const = default;
};

// The date system whose serials the reader hands out for this null date. The default null date
// is the 1900 system, which counts from 1899-12-30 too from 1900-03-01 on (before that it has its
// 29 February 1900), so that dates show as the same workbook's do in xlsx; 1904-01-01 is the 1904
// system; any other null date is a plain count of days from it.
DateSystem dateSystemFor(const NullDate& nullDate);

// Parses "YYYY-MM-DD" (table:null-date). nullopt for anything else.
std::optional<NullDate> parseNullDate(std::string_view text);

// Whether `text` spells a number no cell can hold (infinite, NaN, past the double range): such a
// value reads as #NUM!, as in the other formats.
bool isUnholdableNumber(std::string_view text);

// "2024-03-14", "2024-03-14T18:30:00.25" (a zone suffix is ignored) to a serial of `system`, as
// the number formats count days. nullopt when the text is no such date or lies before the
// system's first day.
std::optional<double> parseDateValue(std::string_view text, DateSystem system);

// "PT18H30M00S", "-P1DT2H", "PT0.5S" to a fraction of days. nullopt when the text is no
// duration or uses years or months, which have no fixed length.
std::optional<double> parseDuration(std::string_view text);

}  // namespace carrowind::engine::ods
