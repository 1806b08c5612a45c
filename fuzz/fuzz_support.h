#pragma once
// What the fuzzers share: the input as the engine takes it, and every sheet read twice, as a
// conversion does, with the row contract checked.

#include "engine/core/workbook_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace carrowind::fuzz {

inline std::string inputBytes(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The reads whose rows are held to ascending order. A reader may restart a large sheet that turns
// out midway to be unordered, delivering its rows again from the start; the next read is sorted.
enum class OrderedReads { SecondOnly, Both };

// Reads every sheet twice and hands each cell to `onCell`. A break of the row contract aborts:
// rows beyond the last or, on the reads `ordered` names, not strictly ascending; a row's columns
// beyond the last or not strictly ascending.
template <class OnCell>
void readEverySheetTwice(engine::WorkbookReader& reader, OrderedReads ordered, OnCell&& onCell) {
    using engine::Cell;
    for (std::size_t sheet = 0; sheet < reader.sheets().size(); ++sheet) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool checkOrder = pass == 1 || ordered == OrderedReads::Both;
            std::int64_t lastRow = -1;
            reader.forEachRow(sheet, [&](std::uint32_t row, std::span<const Cell> cells) {
                if ((checkOrder && static_cast<std::int64_t>(row) <= lastRow) || row >= engine::kMaxRows) std::abort();
                lastRow = row;
                std::int64_t lastColumn = -1;
                for (const Cell& cell : cells) {
                    if (static_cast<std::int64_t>(cell.column) <= lastColumn || cell.column >= engine::kMaxColumns)
                        std::abort();
                    lastColumn = cell.column;
                    onCell(cell);
                }
            });
        }
    }
}

}  // namespace carrowind::fuzz
