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

// Reads the reference at the front of [p, end), letters then digits ("B7", no "$"), and returns
// where it stopped: at the first byte that is neither, or where `status` became OutOfRange (a row
// or column past XFD1048576). Inline, as takeIndex: every cell of a worksheet takes one or both.
inline const char* takeCellReference(const char* p, const char* end, CellReference& out, ReferenceStatus& status) {
    const char* const begin = p;
    std::uint32_t column = 0;
    for (; p != end; ++p) {
        const auto letter = static_cast<unsigned>((static_cast<unsigned char>(*p) | 0x20) - 'a');
        if (letter >= 26) break;
        column = column * 26 + letter + 1;
        if (column > kMaxColumns) {
            status = ReferenceStatus::OutOfRange;
            return p;
        }
    }
    const char* const digits = p;
    std::uint32_t row = 0;
    for (; p != end; ++p) {
        const auto d = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
        if (d >= 10) break;
        row = row * 10 + d;
        if (row > kMaxRows) {
            status = ReferenceStatus::OutOfRange;
            return p;
        }
    }
    if (digits == begin || p == digits || row == 0) {
        status = ReferenceStatus::Malformed;
        return p;
    }
    out.row = row - 1;
    out.column = column - 1;
    status = ReferenceStatus::Ok;
    return p;
}

// Parses "B7" whole: anything after the reference makes it Malformed.
inline ReferenceStatus parseCellReference(std::string_view text, CellReference& out) {
    ReferenceStatus status;
    const char* const end = text.data() + text.size();
    if (takeCellReference(text.data(), end, out, status) != end && status == ReferenceStatus::Ok)
        return ReferenceStatus::Malformed;
    return status;
}

// Reads the unsigned decimal at the front of [p, end) (a row number, a style or string index) and
// returns where its digits stop; null when there are none or they pass UINT32_MAX.
inline const char* takeIndex(const char* p, const char* end, std::uint32_t& out) {
    const char* const begin = p;
    std::uint64_t value = 0;
    for (; p != end; ++p) {
        const auto d = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
        if (d >= 10) break;
        value = value * 10 + d;
        if (value > UINT32_MAX) return nullptr;
    }
    if (p == begin) return nullptr;
    out = static_cast<std::uint32_t>(value);
    return p;
}

// Parses an unsigned decimal whole; nullopt for anything else.
inline std::optional<std::uint32_t> parseIndex(std::string_view text) {
    std::uint32_t value = 0;
    const char* const end = text.data() + text.size();
    const char* const stop = takeIndex(text.data(), end, value);
    if (!stop || stop != end) return std::nullopt;  // null for "" even where `end` is null too
    return value;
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
