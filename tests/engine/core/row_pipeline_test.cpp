#include "engine/core/errors.h"
#include "engine/core/row_pipeline.h"

#include <QTest>

#include <string>
#include <vector>

using namespace carrowind::engine;

namespace {

// Every row as one line of text, so that a lost, repeated or damaged cell shows.
std::string describe(std::uint32_t row, std::span<const Cell> cells) {
    std::string line = std::to_string(row) + ":";
    for (const Cell& cell : cells) {
        line += " " + std::to_string(cell.column) + "/" + std::to_string(cell.style) + "=";
        if (const auto* n = std::get_if<Number>(&cell.value)) line += std::to_string(n->value);
        if (const auto* t = std::get_if<Text>(&cell.value)) line += "'" + t->value + "'";
        if (const auto* b = std::get_if<Boolean>(&cell.value)) line += b->value ? "TRUE" : "FALSE";
        if (const auto* e = std::get_if<Error>(&cell.value)) line += e->text;
        if (cell.displayedGiven) line += "[" + cell.displayed + "]";
        if (cell.formula) line += "{" + cell.formula->text + "}";
    }
    return line;
}

// Row r holds a number, text in every third row (long enough to leave the small-string buffer),
// a displayed text in every fifth, and now and then a boolean, an error, a text with its own
// displayed text or a formula: what a batch reused over and over must not mix up.
std::vector<Cell> cellsOf(std::uint32_t r) {
    std::vector<Cell> cells{Cell{0, Number{r * 0.5}, r % 4}};
    if (r % 3 == 0) cells.push_back(Cell{2, Text{"row " + std::to_string(r) + " of a sheet long enough"}, 0});
    if (r % 5 == 0) cells.push_back(Cell{3, Number{1}, 2, true, "shown " + std::to_string(r)});
    if (r % 7 == 0) cells.push_back(Cell{4, Boolean{r % 2 == 0}, 0});
    if (r % 11 == 0) cells.push_back(Cell{5, Error{"#N/A"}, 1});
    if (r % 13 == 0) cells.push_back(Cell{6, Text{"t"}, 0, true, "displayed " + std::to_string(r)});
    if (r % 17 == 0) {
        Cell cell{7, Number{2}, 0};
        cell.formula = std::make_shared<FormulaSource>(FormulaSource{.text = "A" + std::to_string(r) + "*2"});
        cells.push_back(std::move(cell));
    }
    return cells;
}

class Recorder final : public RowConsumer {
public:
    int stopAt = -1, throwAt = -1;
    std::vector<std::string> seen;
    int restarts = 0;

    RowVerdict row(std::uint32_t row, std::span<const Cell> cells) override {
        if (static_cast<int>(row) == throwAt) throw FileAccessError("Could not write the CSV file", "");
        seen.push_back(describe(row, cells));
        return static_cast<int>(row) == stopAt ? RowVerdict::Stop : RowVerdict::Continue;
    }
    void restart() override {
        seen.clear();
        ++restarts;
    }
};

// Feeds rows [0, count) as a reader would: it stops at the first Stop. Returns the rows fed.
int feed(RowPipeline& pipeline, int count) {
    for (int r = 0; r < count; ++r) {
        const auto cells = cellsOf(static_cast<std::uint32_t>(r));
        if (pipeline.row(static_cast<std::uint32_t>(r), cells) == RowVerdict::Stop) return r + 1;
    }
    return count;
}

std::vector<std::string> expectedRows(int count) {
    std::vector<std::string> rows;
    for (int r = 0; r < count; ++r) {
        const auto cells = cellsOf(static_cast<std::uint32_t>(r));
        rows.push_back(describe(static_cast<std::uint32_t>(r), cells));
    }
    return rows;
}

}  // namespace

class RowPipelineTest : public QObject {
    Q_OBJECT

private slots:
    // Small sheets stay on the reader's thread; large ones cross to the consumer's from some row on.
    void deliversEveryRowInOrder_data() {
        QTest::addColumn<int>("rows");
        QTest::newRow("small sheet, in line") << 100;
        QTest::newRow("large sheet, on a thread") << 150000;
        QTest::newRow("a single batch on the thread, handed over at the end") << 43500;
    }
    void deliversEveryRowInOrder() {
        QFETCH(int, rows);
        Recorder consumer;
        RowPipeline pipeline(consumer);
        QCOMPARE(feed(pipeline, rows), rows);
        pipeline.finish();
        QCOMPARE(consumer.seen, expectedRows(rows));
    }

    // A row wider than a batch's room moves that batch out of the memory reserved for the ring;
    // the rows before and after it arrive as they were.
    void rowsWiderThanABatch() {
        Recorder consumer;
        RowPipeline pipeline(consumer);
        std::vector<std::string> expected;
        for (std::uint32_t r = 0; r < 100000; ++r) {
            std::vector<Cell> cells = cellsOf(r);
            if (r % 9000 == 8999)
                for (std::uint32_t c = 8; c < 6000; ++c) cells.push_back(Cell{c, Number{c * 1.0}, 0});
            expected.push_back(describe(r, cells));
            QCOMPARE(pipeline.row(r, cells), RowVerdict::Continue);
        }
        pipeline.finish();
        QCOMPARE(consumer.seen, expected);
    }

    // The consumer's Stop ends the read, late on a thread, and nothing after it reaches it.
    void consumerStopEndsTheRead_data() {
        QTest::addColumn<int>("stopAt");
        QTest::newRow("in line") << 10;
        QTest::newRow("on the thread") << 100000;
    }
    void consumerStopEndsTheRead() {
        QFETCH(int, stopAt);
        Recorder consumer;
        consumer.stopAt = stopAt;
        RowPipeline pipeline(consumer);
        QVERIFY(feed(pipeline, 150000) < 150000);
        pipeline.finish();
        QCOMPARE(consumer.seen, expectedRows(stopAt + 1));
    }

    // A read started again voids what the consumer has not taken yet; the new rows all arrive.
    void restartVoidsRowsNotYetConsumed() {
        Recorder consumer;
        RowPipeline pipeline(consumer);
        QCOMPARE(feed(pipeline, 90000), 90000);
        pipeline.restart();
        QCOMPARE(feed(pipeline, 120000), 120000);
        pipeline.finish();
        QCOMPARE(consumer.restarts, 1);
        QCOMPARE(consumer.seen, expectedRows(120000));
    }

    // What the consumer throws on its thread stops the read and is thrown again by finish().
    void consumerFailureReachesFinish() {
        Recorder consumer;
        consumer.throwAt = 100000;
        RowPipeline pipeline(consumer);
        QVERIFY(feed(pipeline, 150000) < 150000);
        QVERIFY_THROWS_EXCEPTION(FileAccessError, pipeline.finish());
        QCOMPARE(consumer.seen, expectedRows(100000));
    }

    // A reader that fails midway leaves the pipeline to stop its thread on the way out.
    void abandonedPipelineStopsItsThread() {
        Recorder consumer;
        {
            RowPipeline pipeline(consumer);
            QCOMPARE(feed(pipeline, 100000), 100000);
        }
        // What got through is a beginning of the sheet, nothing out of place.
        QCOMPARE(consumer.seen, expectedRows(static_cast<int>(consumer.seen.size())));
    }
};

QTEST_GUILESS_MAIN(RowPipelineTest)
#include "row_pipeline_test.moc"
