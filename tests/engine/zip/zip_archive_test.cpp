// The zip layer alone: members read in chunks of any size give the same bytes, and damage is
// found however the member is read.

#include "engine/core/errors.h"
#include "engine/zip/zip_archive.h"

#include "support/test_files.h"

#include <QtTest>

#include <zlib.h>

using namespace carrowind::engine;
using namespace carrowind::engine::zip;
using carrowind::testing::fixtureFile;
using carrowind::testing::fixturePath;
using carrowind::testing::readFileBytes;

namespace {

std::string readInChunks(ZipArchive& archive, const ZipEntry& entry, std::size_t chunk,
                         InflateBackend backend = chosenInflateBackend()) {
    ZipEntryReader reader(archive, entry, backend);
    std::string out;
    std::string buffer(chunk, '\0');
    for (std::size_t n; (n = reader.read(buffer.data(), chunk)) > 0;) out.append(buffer.data(), n);
    return out;
}

void put16(std::string& out, unsigned v) { out += char(v & 0xFF), out += char(v >> 8 & 0xFF); }
void put32(std::string& out, std::uint32_t v) { put16(out, v & 0xFFFF), put16(out, v >> 16); }

// Raw deflate of `content`; `finish` false leaves the stream open after a full flush.
std::string deflateRaw(const std::string& content, bool finish = true) {
    std::string deflated(compressBound(static_cast<uLong>(content.size())) + 64, '\0');
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(deflated.data());
    z.avail_out = static_cast<uInt>(deflated.size());
    deflate(&z, finish ? Z_FINISH : Z_FULL_FLUSH);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    return deflated;
}

std::uint32_t crcOf(const std::string& content) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

// A zip archive of one member holding `data` as it is (method 0) or as deflate data (method 8),
// recorded with that CRC and uncompressed size.
std::string zipOfOne(const std::string& name, const std::string& data, unsigned method, std::uint32_t crc,
                     std::size_t size) {
    auto header = [&](bool central) {
        std::string h;
        put32(h, central ? 0x02014b50 : 0x04034b50);
        if (central) put16(h, 20);
        put16(h, 20), put16(h, 0), put16(h, method), put16(h, 0), put16(h, 0);
        put32(h, crc), put32(h, static_cast<std::uint32_t>(data.size())), put32(h, static_cast<std::uint32_t>(size));
        put16(h, static_cast<unsigned>(name.size())), put16(h, 0);
        if (central) put16(h, 0), put16(h, 0), put16(h, 0), put32(h, 0), put32(h, 0);
        return h + name;
    };
    std::string zip = header(false) + data;
    const std::string central = header(true);
    const std::uint32_t centralAt = static_cast<std::uint32_t>(zip.size());
    zip += central;
    put32(zip, 0x06054b50), put16(zip, 0), put16(zip, 0), put16(zip, 1), put16(zip, 1);
    put32(zip, static_cast<std::uint32_t>(central.size())), put32(zip, centralAt), put16(zip, 0);
    return zip;
}

std::string zipOfOne(const std::string& name, const std::string& content, std::uint32_t crcDelta = 0) {
    return zipOfOne(name, deflateRaw(content), 8, crcOf(content) + crcDelta, content.size());
}

// Large enough to be inflated on a thread of its own, and not the same byte over and over.
std::string largeContent() {
    std::string s;
    for (int i = 0; s.size() < ZipEntryReader::kAheadThreshold + 300000; ++i) s += "<c r=\"A" + std::to_string(i) + "\"/>";
    return s;
}

}  // namespace

class TestZipArchive : public QObject {
    Q_OBJECT
private slots:
    void chunkedReads_data();
    void chunkedReads();
    void damageFoundInAnyChunking_data();
    void damageFoundInAnyChunking();
    void everyBackend_data();
    void everyBackend();
    void namesIgnoreCaseAndLeadingSlash();
    void largeMembersInflateAhead();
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
    ZipArchive archive(openFileSource(fixtureFile("xlsx/" + file)), file.toStdString());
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
    ZipArchive archive(openFileSource(fixtureFile("xlsx/" + file)), file.toStdString());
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

// Each inflater the build has gives the same bytes and finds the same damage, in any chunking,
// on members small and large (these inflated on a thread of their own).
void TestZipArchive::everyBackend_data() {
    QTest::addColumn<int>("backend");
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");
    const std::string small = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>" + std::string(3000, ' ') + "end";
    const std::string large = largeContent();
    const std::string deflatedSmall = deflateRaw(small);
    const std::string brokenOff = deflateRaw(large, false) + "\x07 not a block type";
    const std::string cutShort = deflateRaw(large).substr(0, deflateRaw(large).size() / 2);
    // A block whose literal/length code is incomplete: zlib refuses it, ISA-L reads it as an empty stream.
    const std::string incompleteCode = readFileBytes(fixturePath("zip/incomplete_huffman_code.deflate")).toStdString();
    const struct {
        const char* name;
        std::string zip;
        const std::string* content;  // nullptr: `problem` is expected
        const char* problem;
    } rows[] = {
        {"stored", zipOfOne("m.xml", small, 0, crcOf(small), small.size()), &small, ""},
        {"deflated", zipOfOne("m.xml", small), &small, ""},
        {"deflated, large", zipOfOne("m.xml", large), &large, ""},
        {"invalid block after good ones", zipOfOne("m.xml", brokenOff, 8, crcOf(large), large.size()), nullptr,
         "compressed data is invalid"},
        {"stream cut short", zipOfOne("m.xml", cutShort, 8, crcOf(large), large.size()), nullptr, "ends early"},
        {"a code only some inflaters read", zipOfOne("m.xml", incompleteCode, 8, crcOf(small), small.size()), nullptr,
         "is damaged"},
        {"checksum", zipOfOne("m.xml", small, 1), nullptr, "CRC-32"},
        {"checksum, large", zipOfOne("m.xml", large, 1), nullptr, "CRC-32"},
        {"stored, checksum", zipOfOne("m.xml", small, 0, crcOf(small) ^ 4, small.size()), nullptr, "CRC-32"},
        {"more data than declared", zipOfOne("m.xml", deflatedSmall, 8, crcOf(small), small.size() - 1), nullptr,
         "size differs"},
        {"less data than declared", zipOfOne("m.xml", deflatedSmall, 8, crcOf(small), small.size() + 1), nullptr,
         "size differs"},
    };
    for (InflateBackend backend : builtInflateBackends())
        for (const auto& row : rows)
            QTest::addRow("%s: %s", inflateBackendName(backend), row.name)
                << static_cast<int>(backend) << QByteArray::fromStdString(row.zip)
                << (row.content ? QByteArray::fromStdString(*row.content) : QByteArray()) << row.problem;
}

void TestZipArchive::everyBackend() {
    QFETCH(int, backend);
    QFETCH(QByteArray, zip);
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    ZipArchive archive(memorySource(zip.toStdString()), "m.zip");
    for (std::size_t chunk : {std::size_t(7), std::size_t(4096), std::size_t(1 << 20)}) {
        try {
            const std::string got = readInChunks(archive, *archive.find("m.xml"), chunk, InflateBackend(backend));
            QVERIFY2(problem.isEmpty(), "the damage went unnoticed");
            QVERIFY(got == content.toStdString());
        } catch (const CorruptWorkbook& e) {
            QVERIFY2(!problem.isEmpty() && QString::fromStdString(e.problem()).contains(problem), e.what());
        }
    }
    // The fastest backend built is the one chosen, unless it failed its check on this machine.
    if (!qEnvironmentVariableIsSet("CARROWIND_INFLATE"))
        QCOMPARE(int(chosenInflateBackend()), int(builtInflateBackends().front()));
}

void TestZipArchive::namesIgnoreCaseAndLeadingSlash() {
    ZipArchive archive(openFileSource(fixtureFile("xlsx/cell_types.xlsx")), "cell_types.xlsx");
    const ZipEntry* exact = archive.find("xl/workbook.xml");
    QVERIFY(exact);
    QCOMPARE(archive.find("/XL/Workbook.XML"), exact);
    QCOMPARE(archive.find("xl/workbook.xm"), nullptr);
}

// The thread starts once the first bytes have been read in line, a piece at a time however large
// the buffer, so a reader that stops among them never starts it and fills little of its buffer;
// one that stops later is let go at once, its inflating thread with it.
void TestZipArchive::largeMembersInflateAhead() {
    ZipArchive archive(memorySource(zipOfOne("big.xml", largeContent())), "big.zip");
    ZipEntryReader reader(archive, *archive.find("big.xml"));
    std::string buffer(1 << 20, ' ');
    std::uint64_t read = 0;
    while (read < ZipEntryReader::kAheadAfter) {
        QCOMPARE(reader.inflatingAhead(), false);
        const std::size_t n = reader.read(buffer.data(), buffer.size());
        QCOMPARE(n, ZipEntryReader::kInlineRead);
        read += n;
    }
    QVERIFY(reader.read(buffer.data(), buffer.size()) > 0);
    QCOMPARE(reader.inflatingAhead(), true);
}

QTEST_GUILESS_MAIN(TestZipArchive)
#include "zip_archive_test.moc"
