#include "engine/xlsx/xlsx_values.h"

#include "engine/core/serial_date.h"
#include "engine/core/text_scan.h"

#include <charconv>
#include <cmath>

namespace carrowind::engine::xlsx {

namespace {

// The common shape, -?d+(.d+)?, in one pass without the general parser when its at most 19
// digits make an integer of at most 2^53 with at most 22 of them after the point: such a mantissa
// and such a power of ten are both exact doubles, so one division rounds correctly, to the value
// the general parser gives. Worksheets write many fractions with 16 or 17 digits, a good share of
// them within 2^53.
// Returns false, leaving `out` alone, for any other text. Not an optional: building one in memory
// from its two fields and reading it back whole stalls on store forwarding, once per number.
bool parsePlainDecimal(std::string_view text, double& out) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = *p == '-';
    p += negative;
    // Two tight loops, the digits before the point and after it; a digit costs a multiply-add.
    const auto takeDigits = [&end](const char*& at, std::uint64_t& mantissa) {
        for (; at != end; ++at) {
            const auto d = static_cast<unsigned>(static_cast<unsigned char>(*at) - '0');
            if (d >= 10) return;
            mantissa = mantissa * 10 + d;
        }
    };
    std::uint64_t mantissa = 0;
    const char* const whole = p;
    takeDigits(p, mantissa);
    const auto wholeDigits = static_cast<std::size_t>(p - whole);
    std::size_t fraction = 0;
    if (p != end) {
        if (*p != '.') return false;
        const char* const after = ++p;
        takeDigits(p, mantissa);
        fraction = static_cast<std::size_t>(p - after);
        if (p != end || fraction == 0) return false;
    }
    if (wholeDigits == 0) return false;
    // Past 19 digits the mantissa may have wrapped: leading zeros or not, the general parser's.
    if (wholeDigits + fraction > 19 || mantissa > (std::uint64_t{1} << 53) || fraction > 22) return false;
    // Most numbers of a sheet are integers: no division for them, the slowest step here.
    const double value =
        fraction == 0 ? static_cast<double>(mantissa) : static_cast<double>(mantissa) / kPowers[fraction];
    out = negative ? -value : value;
    return true;
}

// The numbers the plain path leaves: exponents, more digits, and the out-of-range ones.
std::optional<double> parseGeneralNumber(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Underflow to zero is harmless; overflow is not a number a cell can hold. Either way
        // the whole text must be the number.
        if (end != text.data() + text.size()) return std::nullopt;
        bool nonZeroDigit = false;
        bool inExponent = false;
        for (char c : text) {
            if (c == 'e' || c == 'E') inExponent = true;
            else if (!inExponent && c >= '1' && c <= '9') nonZeroDigit = true;
        }
        const auto e = text.find_first_of("eE");
        if (nonZeroDigit && e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-') return 0.0;
        return std::nullopt;
    }
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
    if (!stripNumberPadding(text)) return std::nullopt;
    double value;
    if (parsePlainDecimal(text, value)) return value;
    return parseGeneralNumber(text);
}

bool isNonFiniteNumber(std::string_view text) {
    if (!stripNumberPadding(text)) return false;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return false;
    return ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(value));
}

std::optional<double> parseIsoDateTime(std::string_view text, DateSystem system) {
    std::string_view s = text;
    bool hasDate = false;
    std::int64_t days = 0;
    if (s.size() >= 10 && s[4] == '-') {
        unsigned y, m, d;
        if (!takeDigits(s, 4, y) || !takeChar(s, '-') || !takeDigits(s, 2, m) || !takeChar(s, '-') ||
            !takeDigits(s, 2, d))
            return std::nullopt;
        if (!isCalendarDate(y, m, d)) return std::nullopt;
        hasDate = true;
        const auto serial = serialOfDate(y, m, d, system);
        if (!serial) return std::nullopt;
        days = *serial;
        if (!s.empty() && !takeChar(s, 'T') && !takeChar(s, ' ')) return std::nullopt;
        if (s.empty()) return static_cast<double>(days);
    } else if (!s.empty() && s.front() == 'T') {
        s.remove_prefix(1);
    }
    unsigned hh, mm, ss = 0;
    if (!takeDigits(s, 2, hh) || !takeChar(s, ':') || !takeDigits(s, 2, mm)) return std::nullopt;
    double fraction = 0;
    if (takeChar(s, ':')) {
        if (!takeDigits(s, 2, ss) || !takeSecondFraction(s, fraction)) return std::nullopt;
    }
    if (hh > 24 || mm > 59 || ss > 59 || (hh == 24 && (mm || ss || fraction > 0))) return std::nullopt;
    // A zone designator carries no meaning for a serial, which has no zone.
    if (!s.empty()) {
        if (s == "Z") {
        } else if (s.size() == 6 && (s[0] == '+' || s[0] == '-') && s[3] == ':') {
            std::string_view z = s.substr(1);
            unsigned zh, zm;
            if (!takeDigits(z, 2, zh) || !takeChar(z, ':') || !takeDigits(z, 2, zm)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    const double seconds = hh * 3600.0 + mm * 60.0 + ss + fraction;
    const double dayFraction = seconds / 86400.0;
    return hasDate ? static_cast<double>(days) + dayFraction : dayFraction;
}

void unescapeXString(std::string& text) {
    std::size_t at = text.find("_x");
    if (at == std::string::npos) return;
    std::size_t out = at;
    std::size_t in = at;
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    while (in < text.size()) {
        if (text[in] == '_' && in + 6 < text.size() && text[in + 1] == 'x' && text[in + 6] == '_') {
            int cp = 0;
            bool ok = true;
            for (std::size_t k = 2; k < 6; ++k) {
                const int v = hexValue(text[in + k]);
                if (v < 0) {
                    ok = false;
                    break;
                }
                cp = cp * 16 + v;
            }
            if (ok && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                // Every code point below 0x10000 fits in three UTF-8 bytes, fewer than the seven escaped.
                if (cp < 0x80) {
                    text[out++] = static_cast<char>(cp);
                } else if (cp < 0x800) {
                    text[out++] = static_cast<char>(0xC0 | (cp >> 6));
                    text[out++] = static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    text[out++] = static_cast<char>(0xE0 | (cp >> 12));
                    text[out++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    text[out++] = static_cast<char>(0x80 | (cp & 0x3F));
                }
                in += 7;
                continue;
            }
        }
        text[out++] = text[in++];
    }
    text.resize(out);
}

}  // namespace carrowind::engine::xlsx
