#pragma once
// Cell values the binary Excel formats (BIFF8 in .xls, BIFF12 in .xlsb) encode alike.

#include <bit>
#include <cstdint>

namespace carrowind::engine {

// An RK number: 30 bits of either a signed integer or the top of a double, optionally in hundredths.
inline double decodeRk(std::uint32_t rk) {
    double value = (rk & 2) ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                            : std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    if (rk & 1) value /= 100;
    return value;
}

}  // namespace carrowind::engine
