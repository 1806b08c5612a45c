#include "engine/core/serial_date.h"

namespace carrowind::engine {

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilDate out;
    out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    out.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (out.month <= 2));
    return out;
}

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool isCalendarDate(std::int64_t year, unsigned month, unsigned day) {
    static constexpr unsigned kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    return day <= kMonthDays[month - 1] + ((month == 2 && isLeapYear(year)) ? 1u : 0u);
}

CivilDate dateOfSerial(std::int64_t serial, DateSystem system) {
    if (!system.phantomLeapDay) return civilFromDays(system.zeroDay + serial);
    if (serial == 0) return {1900, 1, 0};
    if (serial == 60) return {1900, 2, 29};
    return civilFromDays(system.zeroDay + serial + (serial < 60 ? 1 : 0));
}

std::optional<std::int64_t> serialOfDate(std::int64_t year, unsigned month, unsigned day, DateSystem system) {
    const std::int64_t civil = daysFromCivil(year, month, day);
    std::int64_t serial = civil - system.zeroDay;
    if (system.phantomLeapDay) {
        // From March 1900 on, serials run one ahead of the calendar; before it, one behind.
        if (serial < 61) --serial;
        if (serial < 0) return std::nullopt;
        return serial;
    }
    if (serial < 0) return std::nullopt;
    return serial;
}

}  // namespace carrowind::engine
