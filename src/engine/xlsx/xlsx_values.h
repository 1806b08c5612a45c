#pragma once
// The small text grammars inside worksheet XML: cell references, ISO 8601 dates, the
// _xHHHH_ escapes of string values.

#include "engine/core/cell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace carrowind::engine::xlsx {

struct CellReference {
    std::uint32_t row = 0;     // 0-based
    std::uint32_t column = 0;  // 0-based
};

enum class ReferenceStatus { Ok, Malformed, OutOfRange };

// Parses "B7" (letters then digits, no "$"). Rows and columns past XFD1048576 are OutOfRange.
// Inline, as parseIndex: every cell of a worksheet takes one or both.
inline ReferenceStatus parseCellReference(std::string_view text, CellReference& out) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint32_t column = 0;
    for (; p != end; ++p) {
        const auto letter = static_cast<unsigned>((static_cast<unsigned char>(*p) | 0x20) - 'a');
        if (letter >= 26) break;
        column = column * 26 + letter + 1;
        if (column > kMaxColumns) return ReferenceStatus::OutOfRange;
    }
    if (p == text.data() || p == end) return ReferenceStatus::Malformed;
    std::uint32_t row = 0;
    for (; p != end; ++p) {
        const auto d = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
        if (d >= 10) return ReferenceStatus::Malformed;
        row = row * 10 + d;
        if (row > kMaxRows) return ReferenceStatus::OutOfRange;
    }
    if (row == 0) return ReferenceStatus::Malformed;
    out.row = row - 1;
    out.column = column - 1;
    return ReferenceStatus::Ok;
}

// Parses an unsigned decimal (a row number, a style or string index); nullopt for anything else.
inline std::optional<std::uint32_t> parseIndex(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto d = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
        if (d >= 10) return std::nullopt;
        value = value * 10 + d;
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Whether text parseNumber refused is a number no cell can hold: INF, -INF, NaN, or one beyond
// the largest double. Such a value reads as #NUM!, as the binary formats read theirs.
bool isNonFiniteNumber(std::string_view text);

// Converts "2024-03-01", "2024-03-01T12:30:00.5", "12:30:00" (optionally with a zone suffix,
// which is ignored) to a serial number of the date system. nullopt when the text is no such
// date or lies before the system's first day.
std::optional<double> parseIsoDateTime(std::string_view text, DateSystem system);

// Replaces _xHHHH_ escapes (how string values carry control characters) in place.
void unescapeXString(std::string& text);

}  // namespace carrowind::engine::xlsx
