#include "engine/numfmt/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace carrowind::engine::numfmt {

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The 15 digits of a value between 1e-7 and 1e15, found without printing the double: the value
// times the power of ten that brings its first digit to the 10^14 place (both exact doubles, so
// the product is within 1/16 of the real one below 2^50) rounds to them, unless the product lies
// near a half, where the rounding of the real product is not sure: then it gives up.
bool scaledDigits(double positive, Significant& s) {
    if (!(positive >= 1e-7 && positive < 1e15)) return false;
    // The place of the first digit, 10^lead: exact above 1 (the powers are exact). Below 1 a
    // product rounded up to 1 puts it one place too high only for a value within 2^-54 of the
    // power below, whose scaled value then rounds to 10^14 exactly: its correct 15 digits.
    int lead = 0;
    if (positive >= 1) {
        while (lead < 14 && positive >= kPowersOfTen[lead + 1]) ++lead;
    } else {
        lead = -1;
        while (lead > -8 && positive * kPowersOfTen[-lead] < 1) --lead;
    }
    const double scaled = positive * kPowersOfTen[14 - lead];
    if (scaled < 1e14) return false;                    // not expected (above); to_chars knows
    auto n = static_cast<std::uint64_t>(scaled + 0.5);  // exact below 2^50: the nearest integer
    if (std::fabs(scaled - static_cast<double>(n)) > 0.4) return false;
    if (n >= 1000000000000000ull) {  // rounded up to the next power of ten
        n /= 10;
        ++lead;
    }
    putDigits(s.d.data() + 15, n, 15);
    s.exponent = lead;
    return true;
}

}  // namespace

Significant significantDigits(double positive) {
    Significant s;
    s.d.fill('0');
    // Whole numbers below 10^15 (ids, counts, most money in cents) are their own digits.
    if (positive < 1e15 && positive >= 1 && positive == std::floor(positive)) {
        char buf[16];
        char* end = buf + sizeof buf;
        const char* p = putDigits(end, static_cast<std::uint64_t>(positive));
        std::memcpy(s.d.data(), p, static_cast<std::size_t>(end - p));
        s.exponent = static_cast<int>(end - p) - 1;
        return s;
    }
    if (scaledDigits(positive, s)) return s;
    char buf[32];
    auto exponentOf = [](const char* e, const char* end) {
        int exponent = 0;
        for (const char* p = e + 1; p < end; ++p) exponent = exponent * 10 + (*p - '0');
        return e[0] == '-' ? -exponent : exponent;
    };
    // The shortest digits that give the value back: when there are at most 15 of them they are
    // also its 15 digits correctly rounded (one unit in the 15th digit is far wider than the
    // gap between neighbouring doubles, except among the subnormal ones), and finding them is
    // much cheaper.
    const auto shortest = std::to_chars(buf, buf + sizeof buf, positive, std::chars_format::scientific);
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<std::size_t>(shortest.ptr - buf)));
    const std::size_t digits = e - buf > 1 ? static_cast<std::size_t>(e - buf - 1) : 1;
    if (digits <= 15 && positive >= std::numeric_limits<double>::min()) {
        s.d[0] = buf[0];
        if (digits > 1) std::memcpy(s.d.data() + 1, buf + 2, digits - 1);
        s.exponent = exponentOf(e + 1, shortest.ptr);
        return s;
    }
    // to_chars is exact and ignores the global locale; precision 14 after the point is 15 digits.
    const auto result = std::to_chars(buf, buf + sizeof buf, positive, std::chars_format::scientific, 14);
    s.d[0] = buf[0];
    std::memcpy(s.d.data() + 1, buf + 2, 14);
    s.exponent = exponentOf(buf + 17, result.ptr);  // "d.dddddddddddddde" and the sign
    return s;
}

Significant roundSignificant(const Significant& value, int digits) {
    Significant r = value;
    if (digits >= 15) return r;
    if (digits < 1) digits = 1;
    const bool up = r.d[static_cast<std::size_t>(digits)] >= '5';
    for (std::size_t i = static_cast<std::size_t>(digits); i < 15; ++i) r.d[i] = '0';
    if (!up) return r;
    for (int i = digits - 1; i >= 0; --i) {
        char& c = r.d[static_cast<std::size_t>(i)];
        if (c != '9') {
            ++c;
            return r;
        }
        c = '0';
    }
    // Every kept digit was 9: the value became the next power of ten.
    r.d[0] = '1';
    ++r.exponent;
    return r;
}

bool FixedDigits::isZero() const {
    if (intLen_ > 0) return false;
    for (char c : fraction())
        if (c != '0') return false;
    return true;
}

void FixedDigits::set(double value, int scale, int decimals) {
    if (decimals > kMaxDecimals) decimals = kMaxDecimals;
    decimals_ = decimals;
    value = std::fabs(value);
    if (value == 0 || !std::isfinite(value)) {
        intBegin_ = 1;
        intLen_ = 0;
        std::memset(buf_.data() + 1, '0', static_cast<std::size_t>(decimals));
        return;
    }
    if (!setFast(value, scale, decimals)) setExact(value, scale, decimals);
}

// Most cells hold values whose rounding is decided far from a tie; plain double arithmetic gets
// those right without printing the value. Anything near a tie, or with more than 15 digits to
// show, takes the exact path.
bool FixedDigits::setFast(double value, int scale, int decimals) {
    const int shift = decimals + scale;
    if (shift < -22 || shift > 22) return false;
    const double t = shift >= 0 ? value * kPowersOfTen[shift] : value / kPowersOfTen[-shift];
    if (!(t < 1e15)) return false;
    auto n = static_cast<std::uint64_t>(t);  // t is positive: truncation is floor
    const double rest = t - static_cast<double>(n);
    const double margin = t * 1e-14 + 1e-300;
    if (std::fabs(rest - 0.5) <= margin) return false;
    if (rest > 0.5) ++n;
    // Digits go right-aligned into the buffer: fraction first, then the integer part.
    char* const end = buf_.data() + buf_.size();
    char* const fraction = end - decimals;
    n = putDigits(end, n, decimals);
    const char* p = n != 0 ? putDigits(fraction, n) : fraction;
    intBegin_ = static_cast<int>(p - buf_.data());
    intLen_ = static_cast<int>(fraction - p);
    return true;
}

void FixedDigits::setExact(double value, int scale, int decimals) {
    const Significant s = significantDigits(value);
    const int exponent = s.exponent + scale;
    const int intLen = exponent + 1 > 0 ? exponent + 1 : 0;
    const int total = intLen + decimals;
    if (intLen > 340) {  // unreachable for finite doubles with sane scales; keep the buffer safe
        intBegin_ = 1;
        intLen_ = 0;
        std::memset(buf_.data() + 1, '0', static_cast<std::size_t>(decimals));
        return;
    }
    char* digits = buf_.data() + 1;
    std::memset(digits, '0', static_cast<std::size_t>(total));
    // Digit j of s stands for 10^(exponent - j), which is position intLen - 1 - exponent + j.
    const int offset = intLen - 1 - exponent;
    for (int j = 0; j < 15; ++j) {
        const int pos = offset + j;
        if (pos >= 0 && pos < total) digits[pos] = s.d[static_cast<std::size_t>(j)];
    }
    const int firstDropped = total - offset;
    bool carry = false;
    if (firstDropped >= 0 && firstDropped < 15) carry = s.d[static_cast<std::size_t>(firstDropped)] >= '5';
    int begin = 1;
    for (int i = total - 1; carry && i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            carry = false;
        } else {
            digits[i] = '0';
        }
    }
    int len = intLen;
    if (carry) {
        buf_[0] = '1';
        begin = 0;
        ++len;
    }
    // The integer part is empty for values below one; strip zeros a carry left in front.
    while (len > 0 && buf_[static_cast<std::size_t>(begin)] == '0') {
        ++begin;
        --len;
    }
    intBegin_ = begin;
    intLen_ = len;
}

}  // namespace carrowind::engine::numfmt
