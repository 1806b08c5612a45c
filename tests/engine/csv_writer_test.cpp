#include "engine/csv_writer.h"
#include "engine/core/errors.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <limits>
#include <map>
#include <utility>

using namespace carrowind::engine;
using carrowind::testing::readFileBytes;
using carrowind::testing::writeFileBytes;

namespace {

// An in-memory sheet; optionally fails after delivering a number of rows.
class MemoryReader : public WorkbookReader {
public:
    explicit MemoryReader(std::map<std::uint32_t, std::vector<Cell>> rows) : rows_(std::move(rows)) {
        sheets_.push_back({"Sheet1", SheetKind::Worksheet, SheetVisibility::Visible});
    }
    const std::vector<SheetInfo>& sheets() const override { return sheets_; }
    DateSystem dateSystem() const override { return DateSystem::Date1900; }
    std::string_view numberFormat(std::uint32_t) const override { return "General"; }
    int failAfterRows_ = -1;
    std::vector<std::pair<std::uint32_t, std::vector<Cell>>> firstRead_;

protected:
    void streamCells(std::size_t, CellSink& sink) override {
        if (!firstRead_.empty()) {
            // Like a sheet stored out of order: the first read meets the rows as stored.
            const auto stored = std::exchange(firstRead_, {});
            for (auto [row, cells] : stored)
                if (!sink.group(row, cells)) return;
            return;
        }
        int delivered = 0;
        for (auto [row, cells] : rows_) {
            if (failAfterRows_ >= 0 && delivered == failAfterRows_)
                throw CorruptWorkbook("Damaged row data", "xl/worksheets/sheet1.xml");
            if (!sink.group(row, cells)) return;
            ++delivered;
        }
    }
    // Large enough to be streamed, so that reading stops where the consumer says.
    std::uint64_t sheetSizeHint(std::size_t) const override { return std::numeric_limits<std::uint64_t>::max(); }

private:
    std::map<std::uint32_t, std::vector<Cell>> rows_;
    std::vector<SheetInfo> sheets_;
};

Cell num(std::uint32_t column, double v) { return Cell{column, Number{v}, 0}; }
Cell str(std::uint32_t column, const char* v) { return Cell{column, Text{v}, 0}; }

QByteArray csvOf(MemoryReader& reader) {
    const SheetScan scan = scanSheet(reader, 0);
    if (!scan.used) return "<empty>";
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    writeCsv(reader, 0, *scan.used, out);
    std::fclose(out);
    QByteArray result(data, static_cast<qsizetype>(size));
    std::free(data);
    return result;
}

using Rows = std::map<std::uint32_t, std::vector<Cell>>;

// Every file in the folder, hidden ones included: temporary files must not be left behind.
qsizetype filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden).size(); }

}  // namespace

Q_DECLARE_METATYPE(Rows)

class CsvWriterTest : public QObject {
    Q_OBJECT

private slots:
    void text_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("one cell, record ends in CR LF") << Rows{{0, {num(0, 1)}}} << QByteArray("1\r\n");
        QTest::newRow("rows padded to the range width")
            << Rows{{0, {num(0, 1), num(2, 3)}}, {1, {num(1, 2)}}} << QByteArray("1,,3\r\n,2,\r\n");
        QTest::newRow("empty row inside the range is commas")
            << Rows{{0, {num(0, 1), num(1, 2)}}, {2, {num(1, 4)}}} << QByteArray("1,2\r\n,\r\n,4\r\n");
        QTest::newRow("leading empty rows and columns are not written")
            << Rows{{4, {str(2, "x")}}, {5, {str(3, "y")}}} << QByteArray("x,\r\n,y\r\n");
        QTest::newRow("quoting only for comma, quote, CR, LF")
            << Rows{{0, {str(0, "a,b"), str(1, "say \"hi\""), str(2, "line\r\nbreak"), str(3, "cr\ronly"),
                         str(4, "plain 'text' ;")}}}
            << QByteArray("\"a,b\",\"say \"\"hi\"\"\",\"line\r\nbreak\",\"cr\ronly\",plain 'text' ;\r\n");
        // 256 commas sixteen bytes apart: counted sixteen lanes at a time, one lane would wrap.
        std::string commas;
        for (int i = 0; i < 256; ++i) commas += ",234567890abcdef";
        QTest::newRow("long field with a comma every sixteen bytes is quoted")
            << Rows{{0, {str(0, commas.c_str())}}} << QByteArray(("\"" + commas + "\"\r\n").c_str());
        QTest::newRow("booleans, errors, empty text")
            << Rows{{0, {Cell{0, Boolean{true}, 0}, Cell{1, Boolean{false}, 0}, Cell{2, Error{"#N/A"}, 0},
                         Cell{3, Text{""}, 0}, Cell{4, Error{"#DIV/0!"}, 0}}}}
            << QByteArray("TRUE,FALSE,#N/A,,#DIV/0!\r\n");
        QTest::newRow("UTF-8 passes through without a byte-order mark")
            << Rows{{0, {str(0, "Größe"), str(1, "日本")}}} << QByteArray("Größe,日本\r\n");
        QTest::newRow("numbers as General") << Rows{{0, {num(0, 0.1 + 0.2), num(1, 1.0 / 3), num(2, 1e20)}}}
                                            << QByteArray("0.3,0.333333333333333,1E+20\r\n");
    }
    void text() {
        QFETCH(Rows, rows);
        QFETCH(QByteArray, expected);
        MemoryReader reader(rows);
        QCOMPARE(csvOf(reader), expected);
    }

    // Saving without a scan guesses the columns from the first row and must still give exactly
    // the text of the scanned range, also when a later row is wider or starts further left.
    void singlePassSaveMatchesScannedRange_data() {
        text_data();
        QTest::newRow("later row wider than the first")
            << Rows{{0, {num(1, 1)}}, {1, {num(0, 2), num(3, 5)}}} << QByteArray(",1,,\r\n2,,,5\r\n");
        QTest::newRow("sheet without values") << Rows{} << QByteArray("\r\n");
        // Long enough for its rows to be written on a thread of their own while it is read.
        Rows rows;
        QByteArray expected;
        for (std::uint32_t r = 0; r < 100000; ++r) {
            rows[r] = {num(0, r)};
            expected += QByteArray::number(r) + ",\r\n";
        }
        rows[100000] = {num(0, 1), num(1, 2)};
        QTest::newRow("long sheet whose last row is wider") << rows << expected + "1,2\r\n";
    }
    void singlePassSaveMatchesScannedRange() {
        QFETCH(Rows, rows);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString target = dir.filePath("out.csv");
        MemoryReader reader(rows);
        saveCsvFile(reader, 0, std::nullopt, target.toStdString());
        QCOMPARE(readFileBytes(target), expected);
        QCOMPARE(filesIn(dir.path()), 1);
    }

    void singlePassSaveSurvivesRowsOutOfOrder() {
        MemoryReader reader(Rows{{0, {num(0, 1)}}, {1, {num(0, 2)}}, {2, {num(0, 3)}}});
        reader.firstRead_ = {{0, {num(0, 1)}}, {2, {num(0, 3)}}, {1, {num(0, 2)}}};
        QTemporaryDir dir;
        const QString target = dir.filePath("out.csv");
        saveCsvFile(reader, 0, std::nullopt, target.toStdString());
        QCOMPARE(readFileBytes(target), QByteArray("1\r\n2\r\n3\r\n"));
    }

    void readA1StopsEarly() {
        MemoryReader reader(Rows{{0, {num(0, 9)}}, {1, {num(0, 1)}}});
        reader.failAfterRows_ = 1;  // reading past the first row would throw
        const auto a1 = readA1(reader, 0);
        QVERIFY(a1.has_value());
        QCOMPARE(std::get<Number>(*a1).value, 9.0);
        MemoryReader noA1(Rows{{0, {num(1, 9)}}});
        QVERIFY(!readA1(noA1, 0).has_value());
    }

    void scanFindsBoundingBoxAndA1() {
        MemoryReader reader(Rows{{0, {num(0, 7)}}, {3, {num(5, 1)}}, {9, {str(2, "z")}}});
        const SheetScan scan = scanSheet(reader, 0);
        QVERIFY(scan.used.has_value());
        QCOMPARE(*scan.used, (CellRange{0, 0, 9, 5}));
        QVERIFY(scan.a1.has_value());
        QCOMPARE(std::get<Number>(*scan.a1).value, 7.0);

        MemoryReader noA1(Rows{{1, {num(1, 2)}}});
        const SheetScan other = scanSheet(noA1, 0);
        QCOMPARE(*other.used, (CellRange{1, 1, 1, 1}));
        QVERIFY(!other.a1.has_value());

        MemoryReader empty(Rows{});
        QVERIFY(!scanSheet(empty, 0).used.has_value());
    }

    // A reader failing halfway must leave the earlier file untouched and no partial file behind.
    void failedSaveLeavesNoTruncatedFile() {
        QTemporaryDir dir;
        const QString target = dir.filePath("Book-Sheet1.csv");
        writeFileBytes(target, "earlier\r\n");
        Rows rows;
        for (std::uint32_t r = 0; r < 50; ++r) rows[r] = {num(0, r)};
        MemoryReader reader(rows);
        const CellRange range = *scanSheet(reader, 0).used;
        reader.failAfterRows_ = 20;
        QVERIFY_THROWS_EXCEPTION(CorruptWorkbook, saveCsvFile(reader, 0, range, target.toStdString()));
        QCOMPARE(readFileBytes(target), QByteArray("earlier\r\n"));
        QCOMPARE(filesIn(dir.path()), 1);
    }

    void saveReplacesExistingFile() {
        QTemporaryDir dir;
        const QString target = dir.filePath("out.csv");
        writeFileBytes(target, "a much longer earlier content\r\n");
        MemoryReader reader(Rows{{0, {str(0, "new")}}});
        saveCsvFile(reader, 0, *scanSheet(reader, 0).used, target.toStdString());
        QCOMPARE(readFileBytes(target), QByteArray("new\r\n"));
        QCOMPARE(filesIn(dir.path()), 1);
    }

    void saveIntoMissingFolderFails() {
        QTemporaryDir dir;
        MemoryReader reader(Rows{{0, {str(0, "x")}}});
        QVERIFY_THROWS_EXCEPTION(FileAccessError, saveCsvFile(reader, 0, CellRange{}, (dir.filePath("no/such.csv")).toStdString()));
    }
};

QTEST_GUILESS_MAIN(CsvWriterTest)
#include "csv_writer_test.moc"
