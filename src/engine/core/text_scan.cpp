#include "engine/core/text_scan.h"

#include <charconv>
#include <cmath>

namespace carrowind::engine {

bool parseNumber(std::string_view text, double& out) {
    if (!stripNumberPadding(text)) return false;
    if (parsePlainDecimal(text, out)) return true;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
        // Underflow reads as zero (a zero mantissa never gets here); overflow is no number a cell
        // can hold.
        const auto e = text.find_first_of("eE");
        if (e == std::string_view::npos || e + 1 == text.size() || text[e + 1] != '-') return false;
        out = 0.0;
        return true;
    }
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
    out = value;
    return true;
}

}  // namespace carrowind::engine
