// What every reader owes its callers, whatever the format: the sheet list in tab order with kinds
// and visibility, the row contract on every read, the used range, and bad input refused with a
// typed error naming the place. Each format adds its fixtures as rows.

#include "engine/csv_writer.h"
#include "engine/format_detection.h"
#include "support/reader_probe.h"
#include "support/test_files.h"

#include <QtTest>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

using namespace carrowind::engine;
using namespace carrowind::testing;

namespace {

QString rangeName(const std::optional<CellRange>& range) {
    if (!range) return "-";
    return cellName(range->firstRow, range->firstColumn) + ":" + cellName(range->lastRow, range->lastColumn);
}

// The sheet's used range as the CSV text a conversion writes.
QString csvText(WorkbookReader& reader, std::size_t sheet) {
    const auto used = scanSheet(reader, sheet).used;
    if (!used) return "-";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
    writeCsv(reader, sheet, *used, file.get());
    std::rewind(file.get());
    QByteArray text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) text.append(buffer, qsizetype(n));
    return QString::fromUtf8(text);
}

}  // namespace

class ReaderConformanceTest : public QObject {
    Q_OBJECT
private slots:
    void sheetList_data();
    void sheetList();
    void rowContract_data();
    void rowContract();
    void badInput_data();
    void badInput();
    void unholdableValues_data();
    void unholdableValues();
    void memoryOpenMatchesFile_data();
    void memoryOpenMatchesFile();
    void decryptedReadsAsPlain_data();
    void decryptedReadsAsPlain();
    void largeUnorderedSheet_data();
    void largeUnorderedSheet();
};

void ReaderConformanceTest::sheetList_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sheets");  // name/kind/visibility, separated by "|"
    QTest::addColumn<bool>("date1904");

    QTest::newRow("xlsx: every sheet kind in tab order, hidden states, non-ASCII names")
        << "xlsx/sheet_kinds.xlsx"
        << "First/worksheet/visible|Chart/chartsheet/visible|Versteckt ÄÖÜ/worksheet/hidden|"
           "Very/worksheet/veryHidden|Macro/macrosheet/visible|Dialog/dialogsheet/visible|表 1/worksheet/visible"
        << false;
    QTest::newRow("xlsx: 1904 date system given as true") << "xlsx/date1904.xlsx" << "Dates/worksheet/visible" << true;
    QTest::newRow("xlsx: 1904 date system given as 1, prefixed names, workbook elsewhere")
        << "xlsx/prefixed.xlsx" << "Prefixed/worksheet/visible" << true;
    QTest::newRow("xlsx: strict namespaces") << "xlsx/strict.xlsx" << "Strict/worksheet/visible" << false;
    QTest::newRow("xlsx: chart sheet written by a generator library")
        << "xlsx/xlsxwriter.xlsx" << "xlsxwriter/worksheet/visible|Chart1/chartsheet/visible" << false;
    QTest::newRow("xlsx: two worksheets written by a generator library")
        << "xlsx/openpyxl.xlsx" << "openpyxl/worksheet/visible|Second/worksheet/visible" << false;
    QTest::newRow("xlsx: zip64 records and data descriptors") << "xlsx/zip64.xlsx" << "Data/worksheet/visible" << false;
    QTest::newRow("xlsx: sheets without a relationship are left out")
        << "xlsx/dangling_sheets.xlsx" << "Good/worksheet/visible|Later/worksheet/visible" << false;
    QTest::newRow("xlsb: sheets without a relationship are left out") << "xlsb/bad_relationship.xlsb" << "" << false;
    QTest::newRow("xlsx: backslashes and other letter cases in part names")
        << "xlsx/backslash_names.xlsx" << "S/worksheet/visible" << false;
    QTest::newRow("ods: tables hidden through their table style")
        << "ods/twins/hidden_sheet.ods" << "Shown/worksheet/visible|Hidden/worksheet/hidden|Deep/worksheet/hidden" << false;
    QTest::newRow("fods: the same, flat")
        << "ods/twins/hidden_sheet.fods" << "Shown/worksheet/visible|Hidden/worksheet/hidden|Deep/worksheet/hidden" << false;
    QTest::newRow("xlsb: every sheet kind in tab order, hidden states, 1904 dates")
        << "xlsb/sheet_kinds.xlsb"
        << "First/worksheet/visible|Chart/chartsheet/visible|Versteckt ÄÖÜ/worksheet/hidden|"
           "Very/worksheet/veryHidden|Macro/macrosheet/visible|Dialog/dialogsheet/visible|表 1/worksheet/visible"
        << true;
    QTest::newRow("xlsb: one worksheet, 1900 dates") << "xlsb/cell_types.xlsb" << "Types/worksheet/visible" << false;
    QTest::newRow("xls: hidden states, as LibreOffice writes them")
        << "xls/twins/hidden_sheet.xls" << "Shown/worksheet/visible|Hidden/worksheet/hidden|Deep/worksheet/hidden" << false;
    QTest::newRow("xls: 1904 date system") << "xls/twins/date1904.xls" << "Dates/worksheet/visible" << true;
}

void ReaderConformanceTest::sheetList() {
    QFETCH(QString, file);
    QFETCH(QString, sheets);
    QFETCH(bool, date1904);
    auto reader = openWorkbookReader(fixtureFile(file));
    QCOMPARE(carrowind::testing::sheetList(*reader), sheets);
    QCOMPARE(reader->dateSystem() == DateSystem::Date1904, date1904);
}

void ReaderConformanceTest::rowContract_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("cells");       // over all sheets
    QTest::addColumn<QString>("ranges");  // each sheet's used range, "-" for none
    QTest::newRow("xlsx: every cell type") << "xlsx/cell_types.xlsx" << 30 << "A1:XFD1048576";
    QTest::newRow("xlsx: rows and cells out of order, duplicates") << "xlsx/unordered.xlsx" << 6 << "A1:C3";
    QTest::newRow("xlsx: cells without references") << "xlsx/no_references.xlsx" << 7 << "A1:F8";
    QTest::newRow("xlsx: sheet kinds, charts and dialogs without values")
        << "xlsx/sheet_kinds.xlsx" << 4 << "A1:A1|-|A1:A1|A1:A1|B2:B2|-|-";
    QTest::newRow("xlsx: generator library") << "xlsx/openpyxl.xlsx" << 5 << "A1:D1|B3:B3";
    QTest::newRow("xlsx: worksheets without values") << "export/all_empty.xlsx" << 0 << "-|-";
    QTest::newRow("xlsx: empty <v/> of every type holds no value") << "xlsx/empty_values.xlsx" << 1 << "F1:F1";
    QTest::newRow("xlsx: parts found through backslashed names") << "xlsx/backslash_names.xlsx" << 2 << "A1:B1";
    QTest::newRow("ods: every kind of value, as LibreOffice writes it") << "ods/twins/many_types.ods" << 61 << "B2:E32";
    QTest::newRow("fods: three sheets, flat") << "ods/twins/three_sheets.fods" << 15 << "A1:C4|-|A1:B3";
    QTest::newRow("ods: empty repeats over millions of rows") << "ods/empty_repeats.ods" << 1 << "-|A1:A1";
    QTest::newRow("xlsb: every record kind") << "xlsb/cell_types.xlsb" << 39 << "A1:XFD1048576";
    QTest::newRow("xlsb: rows and cells out of order, duplicates") << "xlsb/unordered.xlsb" << 6 << "A1:C3";
    QTest::newRow("xlsb: sheet kinds, charts and dialogs without values")
        << "xlsb/sheet_kinds.xlsb" << 4 << "A1:A1|-|A1:A1|A1:A1|B2:B2|-|-";
    QTest::newRow("xlsb: worksheets without values") << "xlsb/twins/all_empty.xlsb" << 0 << "-|-";
    QTest::newRow("xls: three sheets, one empty") << "xls/twins/three_sheets.xls" << 15 << "A1:C4|-|A1:B3";
    QTest::newRow("xls: worksheets without values") << "xls/twins/all_empty.xls" << 0 << "-|-";
    QTest::newRow("xls: rows and cells out of order, duplicates") << "xls/jumbled.xls" << 6 << "A1:C3";
    QTest::newRow("xls: every cell record") << "xls/values.xls" << 31 << "A1:I7";
    QTest::newRow("xls: Excel 4.0 worksheet whose DIMENSIONS claims one cell")
        << "xls/biff4_dimensions_lie.xls" << 2 << "A1:GS60001";
}

// Rows ascending, columns ascending and unique, the same on a second read (callers read twice).
void ReaderConformanceTest::rowContract() {
    QFETCH(QString, file);
    QFETCH(int, cells);
    QFETCH(QString, ranges);
    auto reader = openWorkbookReader(fixtureFile(file));
    int total = 0;
    QStringList used;
    for (std::size_t s = 0; s < reader->sheets().size(); ++s) {
        QString broken;
        const auto first = readSheet(*reader, s, &broken);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        const auto second = readSheet(*reader, s, &broken);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        QCOMPARE(second.size(), first.size());
        for (const auto& [where, found] : first) QCOMPARE(describe(second.at(where).value), describe(found.value));
        total += static_cast<int>(first.size());
        used << rangeName(scanSheet(*reader, s).used);
    }
    QCOMPARE(total, cells);
    QCOMPARE(used.join("|"), ranges);
}

// Values no cell can hold read alike in every format that can store them, rather than costing
// the workbook: a number that is not finite as #NUM!, an error code no format defines as #N/A,
// a boolean neither 0 nor 1 as TRUE.
void ReaderConformanceTest::unholdableValues_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("value");  // of cell C4
    QTest::newRow("xlsx: infinite number") << "xlsx/not_finite.xlsx" << "e:#NUM!";
    QTest::newRow("xlsb: infinite number") << "xlsb/not_finite.xlsb" << "e:#NUM!";
    QTest::newRow("xls: infinite number") << "xls/not_finite.xls" << "e:#NUM!";
    QTest::newRow("ods: infinite number") << "ods/not_finite.ods" << "e:#NUM!";
    QTest::newRow("xlsx: boolean neither 0 nor 1") << "xlsx/bad_boolean.xlsx" << "b:1";
    QTest::newRow("xlsb: boolean neither 0 nor 1") << "xlsb/bad_boolean.xlsb" << "b:1";
    QTest::newRow("xlsb: unknown error code") << "xlsb/bad_error_code.xlsb" << "e:#N/A";
    QTest::newRow("xls: unknown error code") << "xls/bad_error_code.xls" << "e:#N/A";
}

void ReaderConformanceTest::unholdableValues() {
    QFETCH(QString, file);
    QFETCH(QString, value);
    auto reader = openWorkbookReader(fixtureFile(file));
    const auto cells = readSheet(*reader, 0);
    const auto it = cells.find(parseRef("C4"));
    QVERIFY2(it != cells.end(), "C4 was not reported");
    QCOMPARE(describe(it->second.value), value);
}

void ReaderConformanceTest::badInput_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("atOpen");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("location");

    QTest::newRow("empty file") << "export/empty_file.xlsx" << "UnsupportedFormat" << true << "empty" << "empty_file.xlsx";
    QTest::newRow("not a zip") << "xlsx/not_a_zip.xlsx" << "UnsupportedFormat" << true << "not a zip archive" << "not_a_zip.xlsx";
    QTest::newRow("encrypted package") << "export/password.xlsx" << "PasswordProtected" << true << "password-protected"
                                       << "password.xlsx";
    QTest::newRow("truncated zip") << "xlsx/truncated.xlsx" << "CorruptWorkbook" << true << "truncated" << "truncated.xlsx";
    QTest::newRow("bad CRC") << "xlsx/bad_crc.xlsx" << "CorruptWorkbook" << false << "CRC-32" << "xl/worksheets/sheet1.xml";
    QTest::newRow("unsupported compression") << "xlsx/bzip2_member.xlsx" << "UnsupportedFormat" << false << "bzip2"
                                             << "xl/worksheets/sheet1.xml";
    QTest::newRow("Word document") << "xlsx/word_document.docx" << "UnsupportedFormat" << true << "Word document" << "";
    QTest::newRow("ods: a spreadsheet package without a spreadsheet") << "xlsx/opendocument.ods" << "CorruptWorkbook" << true
                                                                      << "holds no spreadsheet" << "content.xml";
    QTest::newRow("ods: encrypted package") << "ods/encrypted.ods" << "PasswordProtected" << true << "password-protected"
                                            << "encrypted.ods";
    QTest::newRow("ods: no content.xml") << "ods/missing_content.ods" << "CorruptWorkbook" << true << "\"content.xml\" is missing"
                                         << "missing_content.ods";
    QTest::newRow("ods: mismatched tags") << "ods/malformed_xml.ods" << "CorruptWorkbook" << true << "does not match"
                                          << "content.xml, byte";
    QTest::newRow("ods: document type declaration") << "ods/doctype.ods" << "CorruptWorkbook" << true << "DTD" << "content.xml";
    QTest::newRow("ods: absurd nesting") << "ods/deep_nesting.ods" << "LimitExceeded" << true << "nests deeper than 256"
                                         << "content.xml";
    QTest::newRow("ods: a value repeated over the whole sheet") << "ods/value_repeat_bomb.ods" << "LimitExceeded" << true
                                                                << "repeats cells with values" << "sheet \"Bomb\"";
    QTest::newRow("ods: a value past the last row") << "ods/beyond_last_row.ods" << "LimitExceeded" << true
                                                    << "beyond its last row" << "cell A1048577";
    QTest::newRow("ods: two billion spaces") << "ods/space_bomb.ods" << "LimitExceeded" << true << "text is longer" << "content.xml";
    QTest::newRow("ods: garbage number") << "ods/bad_number.ods" << "CorruptWorkbook" << true << "\"12,5\"" << "cell A1";
    QTest::newRow("OpenDocument text document") << "ods/text_document.odt" << "UnsupportedFormat" << true
                                                << "OpenDocument document, not a workbook" << "";
    QTest::newRow("zip of other files") << "xlsx/plain_archive.zip" << "UnsupportedFormat" << true << "not an Office Open XML workbook" << "";
    QTest::newRow("missing workbook part") << "xlsx/missing_workbook.xlsx" << "CorruptWorkbook" << true << "missing" << "xl/workbook.xml";
    QTest::newRow("missing sheet part") << "xlsx/missing_sheet.xlsx" << "CorruptWorkbook" << true << "of the sheet \"S\" is missing"
                                        << "xl/worksheets/sheet1.xml";
    QTest::newRow("duplicate part name") << "xlsx/duplicate_part.xlsx" << "CorruptWorkbook" << true << "twice" << "";
    QTest::newRow("sheet beyond the absolute size cap") << "xlsx/bomb_absolute.xlsx" << "LimitExceeded" << true << "5368709120 bytes"
                                                        << "xl/worksheets/sheet1.xml";
    QTest::newRow("sheet beyond the compression ratio cap") << "xlsx/bomb_ratio.xlsx" << "LimitExceeded" << true << "zip bomb"
                                                            << "xl/worksheets/sheet1.xml";
    QTest::newRow("data longer than declared") << "xlsx/size_mismatch.xlsx" << "CorruptWorkbook" << false << "size differs"
                                               << "xl/worksheets/sheet1.xml";
    QTest::newRow("absurd nesting") << "xlsx/deep_nesting.xlsx" << "LimitExceeded" << false << "nests deeper than 256" << "sheet1.xml";
    QTest::newRow("mismatched tags") << "xlsx/malformed_xml.xlsx" << "CorruptWorkbook" << false << "does not match" << "sheet1.xml, byte";
    QTest::newRow("row left open") << "xlsx/unclosed_row.xlsx" << "CorruptWorkbook" << false << "open element <row>"
                                   << "sheet1.xml, byte";
    QTest::newRow("document type declaration") << "xlsx/doctype.xlsx" << "CorruptWorkbook" << false << "DTD" << "sheet1.xml";
    QTest::newRow("garbage number") << "xlsx/bad_number.xlsx" << "CorruptWorkbook" << false << "\"12abc\"" << "cell B2";
    QTest::newRow("shared string index out of range") << "xlsx/bad_shared_index.xlsx" << "CorruptWorkbook" << false
                                                      << "shared string index 7" << "cell C4";
    QTest::newRow("reference past the last column") << "xlsx/bad_reference.xlsx" << "CorruptWorkbook" << false << "\"XFE1\"" << "sheet1.xml";
    QTest::newRow("negative row number") << "xlsx/bad_row_number.xlsx" << "CorruptWorkbook" << false << "\"-3\"" << "sheet1.xml";
    QTest::newRow("huge attribute") << "xlsx/huge_attribute.xlsx" << "LimitExceeded" << false << "16 MiB" << "sheet1.xml";
    QTest::newRow("too many shared strings") << "xlsx/too_many_strings.xlsx" << "LimitExceeded" << true << "shared strings"
                                             << "xl/sharedStrings.xml";

    const QString sheet = "xl/worksheets/sheet1.bin";
    QTest::newRow("xlsb: encrypted, a compound file") << "xlsb/password.xlsb" << "PasswordProtected" << true
                                                      << "password-protected" << "password.xlsb";
    QTest::newRow("xlsb: record size past the part") << "xlsb/record_past_part.xlsb" << "CorruptWorkbook" << false
                                                     << "past the end of the part" << sheet + ", byte";
    QTest::newRow("xlsb: huge record size") << "xlsb/record_huge.xlsb" << "CorruptWorkbook" << false
                                            << "claims 268435455 bytes" << sheet + ", byte";
    QTest::newRow("xlsb: part ends inside a record type") << "xlsb/truncated_type.xlsb" << "CorruptWorkbook" << false
                                                          << "inside the type" << sheet;
    QTest::newRow("xlsb: part ends inside a record size") << "xlsb/truncated_size.xlsb" << "CorruptWorkbook" << false
                                                          << "inside the size" << sheet;
    QTest::newRow("xlsb: record size of five bytes") << "xlsb/size_too_long.xlsb" << "CorruptWorkbook" << false
                                                     << "past four bytes" << sheet;
    QTest::newRow("xlsb: string length past its record") << "xlsb/string_past_record.xlsb" << "CorruptWorkbook" << false
                                                         << "text runs past" << sheet + ", cell C4";
    QTest::newRow("xlsb: number missing from its record") << "xlsb/short_cell.xlsb" << "CorruptWorkbook" << false
                                                          << "number runs past" << sheet + ", cell C4";
    QTest::newRow("xlsb: shared string length past its record") << "xlsb/sst_past_record.xlsb" << "CorruptWorkbook" << true
                                                                << "shared string runs past" << "xl/sharedStrings.bin, byte";
    QTest::newRow("xlsb: shared string index out of range") << "xlsb/bad_shared_index.xlsb" << "CorruptWorkbook" << false
                                                            << "shared string index 7" << sheet + ", cell C4";
    QTest::newRow("xlsb: row number past the last row") << "xlsb/huge_row.xlsb" << "CorruptWorkbook" << false
                                                        << "row number 2147483648" << sheet;
    QTest::newRow("xlsb: column past the last column") << "xlsb/huge_column.xlsb" << "CorruptWorkbook" << false
                                                       << "column 16385" << sheet;
    QTest::newRow("xlsb: sheet name past its record") << "xlsb/bundle_past_record.xlsb" << "CorruptWorkbook" << true
                                                      << "sheet name runs past" << "xl/workbook.bin, byte";
    QTest::newRow("xlsb: sheet part missing") << "xlsb/missing_sheet.xlsb" << "CorruptWorkbook" << true << "is missing" << sheet;
    QTest::newRow("xls: Excel 3.0 workspace") << "xls/biff3_workspace.xls" << "UnsupportedFormat" << true << "workspace"
                                              << "biff3_workspace.xls";
    QTest::newRow("xls: Excel 4.0 workbook, sheet past the stream")
        << "xls/biff4w_sheet_past_end.xls" << "CorruptWorkbook" << true << "runs past the end" << "sheet \"S\"";
    QTest::newRow("xls: a password of its own") << "xls/rc4_other_password.xls" << "PasswordProtected" << true
                                                << "password-protected" << "rc4_other_password.xls";
    QTest::newRow("encrypted xlsx: another password") << "encrypted/agile_other_password.xlsx" << "PasswordProtected"
                                                     << true << "password-protected" << "agile_other_password.xlsx";
    QTest::newRow("encrypted xlsx: another password, Excel 2007's method")
        << "encrypted/standard_other_password.xlsx" << "PasswordProtected" << true << "password-protected"
        << "standard_other_password.xlsx";
    QTest::newRow("encrypted xlsx: package stream cut short") << "encrypted/truncated_package.xlsx" << "CorruptWorkbook"
                                                              << true << "truncated" << "EncryptedPackage";
    QTest::newRow("encrypted xlsx: package altered after encryption")
        << "encrypted/altered_package.xlsx" << "CorruptWorkbook" << true << "integrity check" << "EncryptedPackage";
    QTest::newRow("encrypted xlsx: more rounds of password hashing than Office allows")
        << "encrypted/spin_count_over.xlsx" << "CorruptWorkbook" << true << "10000001 times" << "EncryptionInfo";
    QTest::newRow("xls: shared string count lies") << "xls/sst_count_lies.xls" << "CorruptWorkbook" << false
                                                   << "shared string index 5" << "cell B1";
}

void ReaderConformanceTest::badInput() {
    QFETCH(QString, file);
    QFETCH(QString, error);
    QFETCH(bool, atOpen);
    QFETCH(QString, problem);
    QFETCH(QString, location);
    bool opened = false;
    try {
        auto reader = openWorkbookReader(fixtureFile(file));
        opened = true;
        for (std::size_t s = 0; s < reader->sheets().size(); ++s) readSheet(*reader, s);
        QFAIL("no error was raised");
    } catch (const EngineError& e) {
        QCOMPARE(errorTypeName(e), error);
        QCOMPARE(!opened, atOpen);
        QVERIFY2(QString::fromStdString(e.problem()).contains(problem), e.what());
        QVERIFY2(QString::fromStdString(e.location()).contains(location), e.what());
    }
}

void ReaderConformanceTest::memoryOpenMatchesFile_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << "xlsx/cell_types.xlsx";
    QTest::newRow("ods") << "ods/twins/many_types.ods";
    QTest::newRow("fods") << "ods/twins/number_formats.fods";
    QTest::newRow("xlsb") << "xlsb/cell_types.xlsb";
    QTest::newRow("xls") << "xls/values.xls";
    QTest::newRow("xls: Excel 3.0 worksheet, named after the label") << "xls/twins/biff3/Formats.xls";
}

void ReaderConformanceTest::memoryOpenMatchesFile() {
    QFETCH(QString, file);
    std::ifstream in(fixtureFile(file), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto fromMemory = openWorkbookReaderFromMemory(bytes.str(), file.toStdString());
    auto fromFile = openWorkbookReader(fixtureFile(file));
    QCOMPARE(carrowind::testing::sheetList(*fromMemory), carrowind::testing::sheetList(*fromFile));
    for (std::size_t s = 0; s < fromFile->sheets().size(); ++s) {
        const auto a = readSheet(*fromMemory, s);
        const auto b = readSheet(*fromFile, s);
        QCOMPARE(a.size(), b.size());
        for (const auto& [where, found] : b) QCOMPARE(describe(a.at(where).value), describe(found.value));
    }
}

// A workbook encrypted with the built-in password opens without asking and converts exactly as
// the workbook it was made from.
void ReaderConformanceTest::decryptedReadsAsPlain_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("plain");
    QTest::newRow("xlsx, AES-256 and SHA-512, as Excel writes it")
        << "encrypted/agile_sha512.xlsx" << "export/three_sheets.xlsx";
    QTest::newRow("xlsx, AES-128 and SHA-1") << "encrypted/agile_sha1.xlsx" << "export/three_sheets.xlsx";
    QTest::newRow("xlsx, Excel 2007's method") << "encrypted/standard.xlsx" << "export/three_sheets.xlsx";
    QTest::newRow("xlsm saved by Excel, AES-256 and SHA-512")
        << "encrypted/agile_sha512.xlsm" << "formula/numfmt_1_russian.xlsm";
    QTest::newRow("xlsb, AES-256 and SHA-512") << "encrypted/agile_sha512.xlsb" << "xlsb/twins/three_sheets.xlsb";
}

void ReaderConformanceTest::decryptedReadsAsPlain() {
    QFETCH(QString, file);
    QFETCH(QString, plain);
    auto decrypted = openWorkbookReader(fixtureFile(file));
    auto original = openWorkbookReader(fixtureFile(plain));
    QCOMPARE(carrowind::testing::sheetList(*decrypted), carrowind::testing::sheetList(*original));
    for (std::size_t s = 0; s < original->sheets().size(); ++s) QCOMPARE(csvText(*decrypted, s), csvText(*original, s));
}

// A sheet too large to buffer up front is streamed; disorder found midway restarts that read
// sorted, so no cell is lost and the row contract holds on every read.
void ReaderConformanceTest::largeUnorderedSheet_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << "xlsx/unordered_large.xlsx";
    QTest::newRow("xlsb") << "xlsb/unordered_large.xlsb";
}

void ReaderConformanceTest::largeUnorderedSheet() {
    QFETCH(QString, file);
    auto reader = openWorkbookReader(fixtureFile(file));
    CheckingConsumer first;
    reader->readRows(0, first);
    QCOMPARE(first.restarts, 1);
    QVERIFY2(first.broken.isEmpty(), qPrintable(first.broken));
    CheckingConsumer second;
    reader->readRows(0, second);
    QCOMPARE(second.restarts, 0);
    QVERIFY2(second.broken.isEmpty(), qPrintable(second.broken));
    QStringList got;
    for (const auto& [where, found] : second.found)
        got << QString("%1,%2=").arg(where.first).arg(where.second) + describe(found.value);
    QCOMPARE(got.join(" "), QString("0,0=n:11 0,1=n:12 0,2=n:13 1,0=n:21 2,2=n:33"));
    QCOMPARE(first.found.size(), second.found.size());
}

QTEST_GUILESS_MAIN(ReaderConformanceTest)
#include "reader_conformance_test.moc"
