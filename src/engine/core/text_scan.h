#pragma once
// Pieces of the text grammars the XML formats store cell values in (xsd:double, ISO 8601 dates
// and times), for the readers of both. Each take* consumes what it matched from the front of `s`.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace carrowind::engine {

// The common shape, -?d+(.d+)?, in one pass without the general parser when its at most 19
// digits make an integer of at most 2^53 with at most 22 of them after the point: such a mantissa
// and such a power of ten are both exact doubles, so one division rounds correctly, to the value
// the general parser gives. Worksheets write many fractions with 16 or 17 digits, a good share of
// them within 2^53.
// `text` is not empty (stripNumberPadding leaves it so). Returns false, leaving `out` alone, for
// any other text. Not an optional: building one in memory from its two fields and reading it back
// whole stalls on store forwarding, once per number.
inline bool parsePlainDecimal(std::string_view text, double& out) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = *p == '-';
    p += negative;
    // Two tight loops, the digits before the point and after it; a digit costs a multiply-add,
    // eight of them at once cost three (the long fractions worksheets hold run to 15 or 17).
    const auto takeDigits = [&end](const char*& at, std::uint64_t& mantissa) {
        if constexpr (std::endian::native == std::endian::little) {
            while (end - at >= 8) {
                std::uint64_t eight;
                std::memcpy(&eight, at, 8);
                // Every byte a digit: none below '0' (no borrow) nor above '9' (no carry past 0x7F).
                if (((eight - 0x3030303030303030u) | (eight + 0x4646464646464646u)) & 0x8080808080808080u) break;
                eight -= 0x3030303030303030u;
                eight = eight * 10 + (eight >> 8);  // pairs of digits, in every other byte
                eight = ((eight & 0x000000FF000000FFu) * (100 + (1000000ull << 32)) +
                         ((eight >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))) >>
                        32;
                mantissa = mantissa * 100000000 + eight;
                at += 8;
            }
        }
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

// A number as cells store it in both XML formats (xsd:double), into `out`: false for garbage, NaN
// or infinity, and for a number past the double range (one below it reads as zero). A flag and an
// out-parameter, not an optional: an optional<double> returned from another unit comes back
// through memory, and reading its two fields back whole stalls on store forwarding once per cell.
bool parseNumber(std::string_view text, double& out);
// The same for callers that like an optional: built in line, it stays in registers.
inline std::optional<double> parseNumber(std::string_view text) {
    double value;
    if (parseNumber(text, value)) return value;
    return std::nullopt;
}

// Strips the whitespace xsd:double allows around a number and its leading '+', which
// std::from_chars does not take. False when nothing is left or another sign follows the '+'.
inline bool stripNumberPadding(std::string_view& text) {
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return false;
    }
    return !text.empty();
}

inline bool takeChar(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// Exactly `count` digits.
inline bool takeDigits(std::string_view& s, std::size_t count, unsigned& out) {
    if (s.size() < count) return false;
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    s.remove_prefix(count);
    return true;
}

// The fraction of a second after a decimal point or comma ("25" of "00.25" is 0.25), 0 when
// neither follows. False for a separator without digits.
inline bool takeSecondFraction(std::string_view& s, double& fraction) {
    fraction = 0;
    if (!takeChar(s, '.') && !takeChar(s, ',')) return true;
    double scale = 0.1;
    bool any = false;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
        fraction += scale * (s.front() - '0');
        scale /= 10;
        s.remove_prefix(1);
        any = true;
    }
    return any;
}

}  // namespace carrowind::engine
