#include "engine/numfmt/decimal.h"
#include "engine/numfmt/number_format.h"

#include <cmath>
#include <cstdint>

namespace carrowind::engine {

void appendGeneralNumber(std::string& out, double value) {
    if (value == 0 || !std::isfinite(value)) {
        // Workbooks cannot hold NaN or infinities; show them as 0 rather than as "nan".
        out += '0';
        return;
    }
    // Whole numbers below 10^15 (ids, counts) are their own digits: written straight out, as
    // the general path below would write them.
    const double absolute = std::fabs(value);
    if (absolute < 1e15 && absolute == std::floor(absolute)) {
        char buf[16];
        char* const end = buf + sizeof buf;
        char* p = numfmt::putDigits(end, static_cast<std::uint64_t>(absolute));
        if (value < 0) *--p = '-';
        out.append(p, static_cast<std::size_t>(end - p));
        return;
    }
    // 15 significant digits remove binary noise (0.1+0.2 -> 3.00000000000000e-01).
    const numfmt::Significant s = numfmt::significantDigits(absolute);
    std::size_t used = 15;
    while (used > 1 && s.d[used - 1] == '0') --used;
    const std::string_view digits(s.d.data(), used);
    const int exponent = s.exponent;

    if (value < 0) out += '-';
    if (exponent >= -9 && exponent < 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto intDigits = static_cast<std::size_t>(exponent + 1);
            if (digits.size() <= intDigits) {
                out += digits;
                out.append(intDigits - digits.size(), '0');
            } else {
                out += digits.substr(0, intDigits);
                out += '.';
                out += digits.substr(intDigits);
            }
        }
        return;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exponent < 0 ? "E-" : "E+";
    const int magnitude = std::abs(exponent);
    if (magnitude >= 100) out += static_cast<char>('0' + magnitude / 100);
    out += static_cast<char>('0' + magnitude / 10 % 10);
    out += static_cast<char>('0' + magnitude % 10);
}

}  // namespace carrowind::engine
