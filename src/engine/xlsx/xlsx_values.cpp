#include "engine/xlsx/xlsx_values.h"

#include "engine/core/serial_date.h"
#include "engine/core/text_scan.h"

#include <charconv>
#include <cmath>

namespace carrowind::engine::xlsx {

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
