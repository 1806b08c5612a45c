#pragma once
// Decimal digits of a cell value as a spreadsheet shows them: the stored double is first reduced
// to 15 significant digits (so binary noise such as 1.00499999999999989 reads as 1.005), then
// rounded half away from zero at the position the format asks for.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace carrowind::engine::numfmt {

// "00" to "99": digits are written two at a time, halving the divisions.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The last `count` decimal digits of n, written to end at `end` (zeros in front where n has fewer);
// returns n without them.
inline std::uint64_t putDigits(char* end, std::uint64_t n, int count) {
    for (; count >= 2; count -= 2, n /= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (n % 100), 2);
    }
    if (count == 1) {
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    return n;
}

// All the digits of n (one 0 for zero), written to end at `end`; returns where they begin.
inline char* putDigits(char* end, std::uint64_t n) {
    while (n >= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * n, 2);
    } else {
        *--end = static_cast<char>('0' + n);
    }
    return end;
}

// The 15 significant digits of a positive finite value: d[0].d[1]..d[14] x 10^exponent.
struct Significant {
    std::array<char, 15> d{};
    int exponent = 0;
};
Significant significantDigits(double positive);

// |value| x 10^scale rounded to `decimals` fraction digits. `integer` has no leading zeros and is
// empty when the integer part is zero; `fraction` holds exactly `decimals` digits.
class FixedDigits {
public:
    static constexpr int kMaxDecimals = 60;
    void set(double value, int scale, int decimals);
    std::string_view integer() const { return {buf_.data() + intBegin_, static_cast<std::size_t>(intLen_)}; }
    std::string_view fraction() const {
        return {buf_.data() + intBegin_ + intLen_, static_cast<std::size_t>(decimals_)};
    }
    bool isZero() const;

private:
    bool setFast(double value, int scale, int decimals);
    void setExact(double value, int scale, int decimals);
    // One spare digit in front for a carry, up to 309 + scale integer digits, then the decimals.
    std::array<char, 1 + 340 + kMaxDecimals> buf_;  // filled by set(); left uninitialised for speed
    int intBegin_ = 0;
    int intLen_ = 0;
    int decimals_ = 0;
};

// Rounds to `digits` significant digits (at least 1), half away from zero; digits beyond the 15th
// are zeros. A carry (9.99 -> 10.0) raises the exponent and keeps the digit count.
Significant roundSignificant(const Significant& value, int digits);

}  // namespace carrowind::engine::numfmt
