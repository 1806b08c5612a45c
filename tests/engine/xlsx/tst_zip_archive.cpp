// The zip layer alone: members read in chunks of any size give the same bytes, and damage is
// found however the member is read.

#include "engine/core/errors.h"
#include "engine/zip/zip_archive.h"

#include <QtTest>

using namespace carrowind::engine;
using namespace carrowind::engine::zip;

namespace {

std::string fixture(const QString& name) { return std::string(CARROWIND_FIXTURES "/xlsx/") + name.toStdString(); }

std::string readInChunks(ZipArchive& archive, const ZipEntry& entry, std::size_t chunk) {
    ZipEntryReader reader(archive, entry);
    std::string out;
    std::string buffer(chunk, '\0');
    for (std::size_t n; (n = reader.read(buffer.data(), chunk)) > 0;) out.append(buffer.data(), n);
    return out;
}

}  // namespace

class TestZipArchive : public QObject {
    Q_OBJECT
private slots:
    void chunkedReads_data();
    void chunkedReads();
    void damageFoundInAnyChunking_data();
    void damageFoundInAnyChunking();
    void namesIgnoreCaseAndLeadingSlash();
};

void TestZipArchive::chunkedReads_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("part");
    QTest::newRow("deflated") << "cell_types.xlsx" << "xl/worksheets/sheet1.xml";
    QTest::newRow("stored with data descriptors") << "stored_descriptors.xlsx" << "xl/worksheets/sheet1.xml";
    QTest::newRow("zip64 records") << "zip64.xlsx" << "xl/worksheets/sheet1.xml";
    QTest::newRow("deflated by a generator library") << "xlsxwriter.xlsx" << "xl/styles.xml";
}

void TestZipArchive::chunkedReads() {
    QFETCH(QString, file);
    QFETCH(QString, part);
    ZipArchive archive(openFileSource(fixture(file)), file.toStdString());
    const ZipEntry* entry = archive.find(part.toStdString());
    QVERIFY(entry);
    const std::string whole = readWholeEntry(archive, *entry, 1 << 20);
    QCOMPARE(whole.size(), entry->uncompressedSize);
    QVERIFY(whole.starts_with("<?xml"));
    for (std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(4096)})
        QCOMPARE(readInChunks(archive, *entry, chunk), whole);
}

void TestZipArchive::damageFoundInAnyChunking_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("problem");
    QTest::newRow("checksum") << "bad_crc.xlsx" << "CRC-32";
    QTest::newRow("more data than declared") << "size_mismatch.xlsx" << "size differs";
}

void TestZipArchive::damageFoundInAnyChunking() {
    QFETCH(QString, file);
    QFETCH(QString, problem);
    ZipArchive archive(openFileSource(fixture(file)), file.toStdString());
    const ZipEntry* entry = archive.find("xl/worksheets/sheet1.xml");
    QVERIFY(entry);
    for (std::size_t chunk : {std::size_t(1), std::size_t(5), std::size_t(1 << 16)}) {
        try {
            readInChunks(archive, *entry, chunk);
            QFAIL("the damage went unnoticed");
        } catch (const CorruptWorkbook& e) {
            QVERIFY2(QString::fromStdString(e.problem()).contains(problem), e.what());
        }
    }
}

void TestZipArchive::namesIgnoreCaseAndLeadingSlash() {
    ZipArchive archive(openFileSource(fixture("cell_types.xlsx")), "cell_types.xlsx");
    const ZipEntry* exact = archive.find("xl/workbook.xml");
    QVERIFY(exact);
    QCOMPARE(archive.find("/XL/Workbook.XML"), exact);
    QCOMPARE(archive.find("xl/workbook.xm"), nullptr);
}

QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_zip_archive.moc"
