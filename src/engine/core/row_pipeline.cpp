#include "engine/core/row_pipeline.h"

#include <system_error>

namespace carrowind::engine {

namespace {

// Cell's own assignment, cheaper for the usual cell: a number, or short text, and nothing else.
void copyCell(const Cell& from, Cell& to) {
    to.column = from.column;
    to.style = from.style;
    const Number* number = std::get_if<Number>(&from.value);
    Number* into = std::get_if<Number>(&to.value);
    if (number && into) into->value = number->value;
    else to.value = from.value;
    to.displayedGiven = from.displayedGiven;
    if (!from.displayed.empty() || !to.displayed.empty()) to.displayed = from.displayed;
    if (from.formula || to.formula) to.formula = from.formula;
}

}  // namespace

RowPipeline::RowPipeline(RowConsumer& consumer) : consumer_(consumer) {}

RowPipeline::~RowPipeline() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

RowVerdict RowPipeline::row(std::uint32_t row, std::span<const Cell> cells) {
    if (!threaded_) {
        if (inlineCells_ < kInlineCells) {
            inlineCells_ += cells.size();
            return consumer_.row(row, cells);
        }
        // A batch ends at the row that takes it past kBatchCells: room for that, so that no
        // batch grows by doubling (each step a copy into fresh pages).
        constexpr std::size_t kReserved = kBatchCells + 256;
        if (!arena_) {
            arena_ = std::make_unique<PageArena>(kBatches * kReserved * sizeof(Cell));
            for (Batch& batch : batches_) {
                batch.cells = decltype(batch.cells)(ArenaAllocator<Cell>(arena_.get()));
                batch.cells.reserve(kReserved);
            }
        }
        try {
            thread_ = std::thread([this] { run(); });
            threaded_ = true;
        } catch (const std::system_error&) {
            // No thread to be had (a process at its limit): go on in line.
            inlineCells_ = 0;
            return consumer_.row(row, cells);
        }
    }
    if (stopped_) return RowVerdict::Stop;
    Batch& batch = batches_[submitted_ % kBatches];
    if (batch.cells.size() < batch.used + cells.size()) batch.cells.resize(batch.used + cells.size());
    for (const Cell& cell : cells) copyCell(cell, batch.cells[batch.used++]);
    batch.rows.push_back(row);
    batch.ends.push_back(batch.used);
    if (batch.used >= kBatchCells) submit();
    return stopped_ ? RowVerdict::Stop : RowVerdict::Continue;
}

void RowPipeline::submit() {
    if (batches_[submitted_ % kBatches].rows.empty()) return;
    {
        std::unique_lock lock(mutex_);
        ++submitted_;
        if (submitted_ - consumed_ == kWakeBatches) changed_.notify_all();
        // The next batch to fill is free once the thread has emptied what it held before; a
        // full ring waits until half of it is free.
        if (submitted_ - consumed_ == kBatches)
            changed_.wait(lock, [&] { return submitted_ - consumed_ <= kBatches / 2; });
    }
    Batch& next = batches_[submitted_ % kBatches];
    next.used = 0;
    next.rows.clear();
    next.ends.clear();
}

void RowPipeline::drain() {
    submit();
    emptyRing();
}

void RowPipeline::emptyRing() {
    std::unique_lock lock(mutex_);
    flushing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return consumed_ == submitted_; });
    flushing_ = false;
}

void RowPipeline::restart() {
    if (threaded_) {
        Batch& filling = batches_[submitted_ % kBatches];
        filling.used = 0;
        filling.rows.clear();
        filling.ends.clear();
        {
            const std::lock_guard lock(mutex_);
            voidBelow_ = submitted_;  // everything handed over is dropped unread
        }
        emptyRing();
    }
    consumer_.restart();
    // A Stop was said of rows now void; a failure stands.
    if (!failure_) stopped_ = false;
}

void RowPipeline::finish() {
    if (threaded_) {
        drain();
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
        threaded_ = false;
    }
    if (failure_) std::rethrow_exception(failure_);
}

void RowPipeline::run() {
    bool dry = true;  // the ring was empty when last looked at
    for (;;) {
        std::size_t taking = 0;
        bool dropped = false;
        {
            std::unique_lock lock(mutex_);
            // Run dry, the thread sleeps until a few batches are waiting, or the last of them.
            changed_.wait(lock, [&] {
                return stopping_ || submitted_ - consumed_ >= (dry && !flushing_ ? kWakeBatches : 1);
            });
            if (stopping_) return;
            taking = consumed_;
            dropped = taking < voidBelow_;
        }
        if (!dropped && !stopped_) consume(batches_[taking % kBatches]);
        bool wake;
        {
            const std::lock_guard lock(mutex_);
            const std::size_t left = submitted_ - ++consumed_;
            dry = left == 0;
            // The reader waits for half a ring free, or for the ring to be empty.
            wake = left == kBatches / 2 || left == 0;
        }
        if (wake) changed_.notify_all();
    }
}

void RowPipeline::consume(Batch& batch) {
    try {
        std::size_t begin = 0;
        for (std::size_t i = 0; i < batch.rows.size(); ++i) {
            const std::span<const Cell> cells(batch.cells.data() + begin, batch.ends[i] - begin);
            if (consumer_.row(batch.rows[i], cells) == RowVerdict::Stop) {
                stopped_ = true;
                return;
            }
            begin = batch.ends[i];
        }
    } catch (...) {
        failure_ = std::current_exception();
        stopped_ = true;
    }
}

}  // namespace carrowind::engine
