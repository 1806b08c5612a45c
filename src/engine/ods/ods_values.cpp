#include "ods_values.h"

#include "engine/core/serial_date.h"
#include "engine/core/text_scan.h"

#include <charconv>
#include <cmath>

namespace carrowind::engine::ods {

namespace {

// A decimal number with an optional fraction ("12", "0.25"), as durations write their fields.
bool takeDecimal(std::string_view& s, double& out) {
    std::size_t n = 0;
    while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '.')) ++n;
    if (n == 0 || n > 32) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + n, out);
    if (ec != std::errc() || end != s.data() + n) return false;
    s.remove_prefix(n);
    return true;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// "YYYY-MM-DD" with four or more year digits and an optional minus (ISO 8601 extended years).
std::optional<Civil> takeDate(std::string_view& s) {
    const bool negative = takeChar(s, '-');
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    if (digits < 4 || digits > 9) return std::nullopt;
    std::int64_t year = 0;
    for (std::size_t i = 0; i < digits; ++i) year = year * 10 + (s[i] - '0');
    s.remove_prefix(digits);
    unsigned month, day;
    if (!takeChar(s, '-') || !takeDigits(s, 2, month) || !takeChar(s, '-') || !takeDigits(s, 2, day))
        return std::nullopt;
    if (negative) year = -year;
    if (!isCalendarDate(year, month, day)) return std::nullopt;
    return Civil{year, month, day};
}

}  // namespace

DateSystem dateSystemFor(const NullDate& nullDate) {
    if (nullDate.day == DateSystem::Date1900.zeroDay) return DateSystem::Date1900;
    if (nullDate.day == DateSystem::Date1904.zeroDay) return DateSystem::Date1904;
    // Far-off null dates would not fit; they are no real workbook's.
    if (nullDate.day < -3000000 || nullDate.day > 3000000) return DateSystem::Date1900;
    return DateSystem{static_cast<std::int32_t>(nullDate.day), false};
}

std::optional<NullDate> parseNullDate(std::string_view text) {
    auto date = takeDate(text);
    if (!date || !text.empty()) return std::nullopt;
    return NullDate{daysFromCivil(date->year, date->month, date->day)};
}

bool isUnholdableNumber(std::string_view text) {
    if (!stripNumberPadding(text)) return false;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return false;
    if (ec == std::errc::result_out_of_range) return !parseNumber(text);  // overflow, not underflow
    return ec == std::errc() && !std::isfinite(value);
}

std::optional<double> parseDateValue(std::string_view text, DateSystem system) {
    std::string_view s = text;
    const auto date = takeDate(s);
    if (!date) return std::nullopt;
    const auto serial = serialOfDate(date->year, date->month, date->day, system);
    if (!serial) return std::nullopt;
    const std::int64_t days = *serial;
    if (s.empty()) return static_cast<double>(days);
    if (!takeChar(s, 'T')) return std::nullopt;
    unsigned hh, mm, ss;
    if (!takeDigits(s, 2, hh) || !takeChar(s, ':') || !takeDigits(s, 2, mm) || !takeChar(s, ':') ||
        !takeDigits(s, 2, ss))
        return std::nullopt;
    if (hh > 24 || mm > 59 || ss > 60) return std::nullopt;
    double fraction;
    if (!takeSecondFraction(s, fraction)) return std::nullopt;
    // A zone suffix: the cell shows the local time as written.
    if (!s.empty() && !(s == "Z" || ((s.front() == '+' || s.front() == '-') && s.size() == 6 && s[3] == ':')))
        return std::nullopt;
    const double seconds = hh * 3600.0 + mm * 60.0 + ss + fraction;
    return static_cast<double>(days) + seconds / 86400.0;
}

std::optional<double> parseDuration(std::string_view text) {
    std::string_view s = text;
    const bool negative = takeChar(s, '-');
    if (!takeChar(s, 'P') || s.empty()) return std::nullopt;
    double seconds = 0;
    bool inTime = false;
    bool any = false;
    // Each designator at most once and in order: D, then after T: H, M, S.
    int last = 0;
    while (!s.empty()) {
        if (!inTime && takeChar(s, 'T')) {
            inTime = true;
            last = 1;
            if (s.empty()) return std::nullopt;
            continue;
        }
        double amount;
        if (!takeDecimal(s, amount) || s.empty()) return std::nullopt;
        const char designator = s.front();
        s.remove_prefix(1);
        int rank;
        double unit;
        if (!inTime && designator == 'D') rank = 1, unit = 86400;
        else if (inTime && designator == 'H') rank = 2, unit = 3600;
        else if (inTime && designator == 'M') rank = 3, unit = 60;
        else if (inTime && designator == 'S') rank = 4, unit = 1;
        else return std::nullopt;  // years and months (or a misplaced designator)
        if (rank <= last) return std::nullopt;
        last = rank;
        seconds += amount * unit;
        any = true;
    }
    if (!any || !std::isfinite(seconds)) return std::nullopt;
    const double days = seconds / 86400.0;
    return negative ? -days : days;
}

}  // namespace carrowind::engine::ods
