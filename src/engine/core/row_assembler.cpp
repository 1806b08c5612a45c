#include "engine/core/row_assembler.h"

#include "engine/core/errors.h"

#include <algorithm>
#include <stdexcept>

namespace carrowind::engine {

std::size_t normaliseRow(std::span<Cell> cells) {
    bool sorted = true;
    for (std::size_t i = 1; i < cells.size() && sorted; ++i) sorted = cells[i - 1].column < cells[i].column;
    if (sorted) return cells.size();
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.column < b.column; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i + 1 < cells.size() && cells[i + 1].column == cells[i].column) continue;
        if (out != i) std::swap(cells[out], cells[i]);
        ++out;
    }
    return out;
}

bool StreamingAssembler::group(std::uint32_t row, std::span<Cell> cells) {
    if (cells.empty()) return true;
    if (last_ && row <= *last_) {
        disordered_ = true;
        return false;
    }
    last_ = row;
    const std::size_t count = normaliseRow(cells);
    if (consumer_.row(row, cells.first(count)) == RowVerdict::Stop) {
        stopped_ = true;
        return false;
    }
    return true;
}

bool BufferingAssembler::group(std::uint32_t row, std::span<Cell> cells) {
    if (cells.empty()) return true;
    if (last_ && row <= *last_) ordered_ = false;
    last_ = row;
    cells_ += cells.size();
    if (cells_ > kMaxBufferedCells)
        throw LimitExceeded("The sheet stores its rows out of order and has too many cells to sort",
                            "sheet \"" + sheet_ + "\"");
    auto& target = rows_[row];
    target.insert(target.end(), std::make_move_iterator(cells.begin()), std::make_move_iterator(cells.end()));
    return true;
}

void BufferingAssembler::deliver(RowConsumer& consumer) {
    for (auto& [row, cells] : rows_) {
        cells.resize(normaliseRow(cells));
        if (consumer.row(row, cells) == RowVerdict::Stop) return;
    }
}

WorkbookReader::~WorkbookReader() = default;

void WorkbookReader::readRows(std::size_t sheet, RowConsumer& consumer) {
    if (sheet >= sheets().size()) throw std::out_of_range("sheet index " + std::to_string(sheet) + " out of range");
    if (order_.size() < sheets().size()) order_.resize(sheets().size(), Order::Unknown);
    Order& order = order_[sheet];

    const auto buffered = [&] {
        BufferingAssembler assembler(sheets()[sheet].name);
        streamCells(sheet, assembler);
        if (order == Order::Unknown) order = assembler.ordered() ? Order::Ordered : Order::Unordered;
        assembler.deliver(consumer);
    };
    if (order == Order::Unordered || (order == Order::Unknown && sheetSizeHint(sheet) <= kBufferedSheetLimit)) {
        buffered();
        return;
    }
    StreamingAssembler assembler(consumer);
    streamCells(sheet, assembler);
    if (!assembler.disordered()) {
        if (order == Order::Unknown && !assembler.stopped()) order = Order::Ordered;
        return;
    }
    order = Order::Unordered;
    consumer.restart();
    buffered();
}

}  // namespace carrowind::engine
