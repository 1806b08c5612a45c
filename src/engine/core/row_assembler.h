#pragma once
// The two ways WorkbookReader::readRows turns a reader's cell groups into ascending rows.
// A streaming assembler passes groups on as they come, sorting a group's columns where needed,
// and gives up (so the sheet is read again, buffered) at the first row that comes out of order.
// A buffering assembler keeps every cell until the reader is done, then delivers them sorted;
// it holds at most kMaxBufferedCells cells.

#include "engine/core/workbook_reader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace carrowind::engine {

inline constexpr std::size_t kMaxBufferedCells = 32u << 20;
// Sheets whose cell data takes at most this many bytes are buffered on their first read, so
// that one read suffices whatever order their rows are stored in.
inline constexpr std::uint64_t kBufferedSheetLimit = 4ull << 20;

// Sorts cells by column in place, keeping the last of each column; returns how many remain.
std::size_t normaliseRow(std::span<Cell> cells);

class StreamingAssembler final : public CellSink {
public:
    explicit StreamingAssembler(RowConsumer& consumer) : consumer_(consumer) {}
    bool group(std::uint32_t row, std::span<Cell> cells) override;
    // A row came again or went back: the read stopped there.
    bool disordered() const { return disordered_; }
    bool stopped() const { return stopped_; }

private:
    RowConsumer& consumer_;
    std::optional<std::uint32_t> last_;
    bool disordered_ = false;
    bool stopped_ = false;
};

class BufferingAssembler final : public CellSink {
public:
    // `sheet` names the sheet in the error raised when it has too many cells to sort.
    explicit BufferingAssembler(std::string sheet) : sheet_(std::move(sheet)) {}
    bool group(std::uint32_t row, std::span<Cell> cells) override;
    // Whether every group came in ascending row order, each row once.
    bool ordered() const { return ordered_; }
    void deliver(RowConsumer& consumer);

private:
    std::string sheet_;
    std::map<std::uint32_t, std::vector<Cell>> rows_;
    std::size_t cells_ = 0;
    std::optional<std::uint32_t> last_;
    bool ordered_ = true;
};

}  // namespace carrowind::engine
