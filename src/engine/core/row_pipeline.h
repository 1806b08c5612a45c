#pragma once
// Hands rows on to another consumer that runs on a thread of its own, so that reading a large
// sheet (the reader's thread) and what is done with its rows (rendering and writing CSV) overlap.
// The first rows are passed on in line: a small sheet never starts a thread. Past them, rows are
// copied into batches that the consumer's thread empties in turn; a ring of batches bounds the
// memory, and the reader waits only when it overtakes the consumer. Either side, once it has had
// to wait, is woken when a few batches are ready for it, not at each: a wake-up is a system call
// of several microseconds on some machines.
//
// The consumer's Stop and its exceptions reach the reader late, a few batches on: row() then
// returns Stop, and finish() rethrows what the consumer threw. The consumer's state may be looked
// at again only after finish() (or the pipeline's end).

#include "engine/core/page_arena.h"
#include "engine/core/workbook_reader.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace carrowind::engine {

class RowPipeline final : public RowConsumer {
public:
    explicit RowPipeline(RowConsumer& consumer);
    // Stops the consumer's thread; rows not yet handed over are dropped (the read failed).
    ~RowPipeline() override;
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    RowVerdict row(std::uint32_t row, std::span<const Cell> cells) override;
    // Voids every row not yet consumed, then restarts the consumer.
    void restart() override;
    // Waits until every row has been consumed; rethrows what the consumer threw.
    void finish();

private:
    // Rows passed on in line before the thread starts.
    static constexpr std::size_t kInlineCells = 1 << 16;
    static constexpr std::size_t kBatchCells = 4096;
    static constexpr std::size_t kBatches = 4;
    // Batches waiting before a consumer that ran dry is woken.
    static constexpr std::size_t kWakeBatches = 2;

    struct Batch {
        // Grown once and reused: assigning keeps text allocations.
        std::vector<Cell, ArenaAllocator<Cell>> cells;
        std::size_t used = 0;
        std::vector<std::uint32_t> rows;
        std::vector<std::size_t> ends;  // where each row's cells end
    };

    void submit();
    // Waits until the thread has taken every batch handed to it.
    void drain();
    // The same without handing over the batch being filled.
    void emptyRing();
    void run();
    void consume(Batch& batch);

    RowConsumer& consumer_;
    std::size_t inlineCells_ = 0;
    bool threaded_ = false;

    // The ring's cells, taken at once when the thread starts (not by small sheets).
    std::unique_ptr<PageArena> arena_;
    std::array<Batch, kBatches> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t submitted_ = 0, consumed_ = 0;  // batches handed over and emptied, ever
    std::size_t voidBelow_ = 0;                 // batches before this one are dropped unread
    bool stopping_ = false;
    bool flushing_ = false;  // the reader waits for the ring to empty: no batch is to wait for others
    // The consumer said Stop or threw: later rows are dropped. Read by the reader without the lock.
    std::atomic<bool> stopped_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace carrowind::engine
