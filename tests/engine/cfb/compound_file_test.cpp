// The compound file container over hand-built files (tests/fixtures/xls/make_xls_fixtures.py):
// good layouts give back the streams' bytes, and each kind of damage is refused with its own
// message at the moment it is met.

#include "engine/cfb/compound_file.h"
#include "engine/core/errors.h"

#include "support/test_files.h"

#include <QtTest>

using namespace carrowind::engine;
using namespace carrowind::engine::cfb;
using carrowind::testing::fixtureFile;

namespace {

// The bytes the generator writes into its test streams.
std::string pattern(std::size_t n, int seed) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return out;
}

std::unique_ptr<CompoundFile> open(const QString& name) {
    return std::make_unique<CompoundFile>(openFileSource(fixtureFile("xls/" + name)), name.toStdString());
}

}  // namespace

class TestCompoundFile : public QObject {
    Q_OBJECT
private slots:
    void layouts_data();
    void layouts();
    void namesIgnoreAsciiCase();
    void damage_data();
    void damage();
    void limitIsKept();
};

void TestCompoundFile::layouts_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("workbookSize");
    QTest::newRow("512-byte sectors") << "cfb_512.xls" << 5000;
    QTest::newRow("4096-byte sectors") << "cfb_4096.xls" << 5000;
    QTest::newRow("allocation table listed past the header") << "cfb_difat.xls" << 5000;
    QTest::newRow("last sector short of its size") << "cfb_short_tail.xls" << 5000;
    // Chains running on past the declared size: the size is what counts.
    QTest::newRow("chain longer than the size") << "cfb_chain_longer.xls" << 4500;
    QTest::newRow("mini stream chain longer than its size") << "cfb_mini_chain_longer.xls" << 5000;
}

void TestCompoundFile::layouts() {
    QFETCH(QString, file);
    QFETCH(int, workbookSize);
    auto cf = open(file);
    QCOMPARE(cf->streamNames(), (std::vector<std::string>{"Workbook", "\x05SummaryInformation", "Empty"}));
    QCOMPARE(cf->readStream("Workbook", 1 << 20), pattern(workbookSize, 1));
    QCOMPARE(cf->readStream("\x05SummaryInformation", 1 << 20), pattern(300, 2));
    QCOMPARE(cf->readStream("Empty", 1 << 20), std::string());
    QCOMPARE(cf->streamSize("Workbook"), std::optional<std::uint64_t>(workbookSize));
}

void TestCompoundFile::namesIgnoreAsciiCase() {
    auto cf = open("cfb_512.xls");
    QVERIFY(cf->hasStream("WORKBOOK"));
    QVERIFY(cf->hasStream("workbook"));
    QVERIFY(!cf->hasStream("Book"));
    QVERIFY(!cf->hasStream("Workbook2"));
    QCOMPARE(cf->readStream("wOrKbOoK", 1 << 20).size(), std::size_t(5000));
    QCOMPARE(cf->streamSize("Book"), std::optional<std::uint64_t>());
}

void TestCompoundFile::damage_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("stream");  // empty: opening fails already
    QTest::addColumn<QString>("problem");
    QTest::newRow("header cut short") << "cfb_header_only.xls" << ""
                                      << "The compound file is truncated: its header is incomplete";
    QTest::newRow("unknown sector size") << "cfb_bad_shift.xls" << ""
                                         << "The compound file has the unsupported sector size 2^15";
    QTest::newRow("mini stream size wrapping round 2^64")
        << "cfb_mini_size_wraps.xls" << ""
        << "The mini stream is larger than the compound file can hold";
    QTest::newRow("mini stream size 2^64 - 1")
        << "cfb_mini_size_all_ones.xls" << "" << "The mini stream is larger than the compound file can hold";
    QTest::newRow("more allocation sectors than the file")
        << "cfb_too_many_fat.xls" << ""
        << "The compound file claims 100000 allocation table sectors, more than the file holds";
    QTest::newRow("allocation list loops") << "cfb_difat_loop.xls" << ""
                                           << "The compound file's allocation table list loops";
    QTest::newRow("directory cycle") << "cfb_directory_cycle.xls" << ""
                                     << "The compound file's directory contains a cycle";
    QTest::newRow("directory index past its end") << "cfb_directory_past_end.xls" << ""
                                                  << "The compound file's directory refers to an entry past its end";
    QTest::newRow("stream chain loops") << "cfb_fat_loop.xls" << "Workbook"
                                        << "The stream \"Workbook\"'s sector chain loops";
    QTest::newRow("sector past the file") << "cfb_past_file.xls" << "Workbook"
                                          << "The stream \"Workbook\"'s sector chain points past the end of the file";
    QTest::newRow("chain shorter than the size") << "cfb_chain_shorter.xls" << "Workbook"
                                                 << "The stream \"Workbook\"'s sector chain is shorter than its size";
    QTest::newRow("size beyond the file") << "cfb_huge_size.xls" << "Workbook"
                                          << "The stream \"Workbook\" is larger than the compound file can hold";
    QTest::newRow("mini chain loops") << "cfb_minifat_loop.xls" << "\x05SummaryInformation"
                                      << "The stream \"\x05SummaryInformation\"'s sector chain loops";
    QTest::newRow("last sector cut short") << "cfb_last_sector_short.xls" << "Workbook"
                                           << "The file is truncated: data lies beyond the end of the file";
    QTest::newRow("file cut short") << "cfb_truncated.xls" << "Workbook"
                                    << "The compound file is truncated: data lies beyond the end of the file";
}

void TestCompoundFile::damage() {
    QFETCH(QString, file);
    QFETCH(QString, stream);
    QFETCH(QString, problem);
    std::string got;
    bool opened = false;
    try {
        auto cf = open(file);
        opened = true;
        cf->readStream(stream.toStdString(), 1 << 30);
    } catch (const CorruptWorkbook& e) {
        got = e.problem();
    }
    QCOMPARE(opened, !stream.isEmpty());
    QCOMPARE(QString::fromStdString(got), problem);
}

void TestCompoundFile::limitIsKept() {
    auto cf = open("cfb_512.xls");
    QCOMPARE(cf->readStream("Workbook", 5000).size(), std::size_t(5000));
    QVERIFY_THROWS_EXCEPTION(LimitExceeded, cf->readStream("Workbook", 4999));
}

QTEST_APPLESS_MAIN(TestCompoundFile)
#include "compound_file_test.moc"
