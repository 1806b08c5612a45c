// Opens arbitrary bytes as a bare BIFF workbook stream (no compound file around it, so every
// mutation reaches the records) and reads every sheet twice, as a conversion does. Success and
// EngineError are the only accepted outcomes; the row contract is checked on the second read.

#include "engine/core/errors.h"
#include "engine/xls/xls_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace carrowind::engine;
    try {
        auto reader = openXlsStream(memorySource(std::string(reinterpret_cast<const char*>(data), size)), "fuzz");
        (void)reader->dateSystem();
        for (std::size_t sheet = 0; sheet < reader->sheets().size(); ++sheet) {
            for (int pass = 0; pass < 2; ++pass) {
                std::int64_t lastRow = -1;
                reader->forEachRow(sheet, [&](std::uint32_t row, std::span<const Cell> cells) {
                    if (pass == 1 && static_cast<std::int64_t>(row) <= lastRow) std::abort();
                    lastRow = row;
                    std::int64_t lastColumn = -1;
                    for (const Cell& cell : cells) {
                        if (static_cast<std::int64_t>(cell.column) <= lastColumn || cell.column >= kMaxColumns)
                            std::abort();
                        lastColumn = cell.column;
                        (void)reader->numberFormat(cell.style);
                    }
                });
            }
        }
    } catch (const EngineError&) {
    }
    return 0;
}
