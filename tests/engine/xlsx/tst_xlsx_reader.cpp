// The xlsx reader against the committed fixtures (tests/fixtures/make_xlsx_fixtures.py).

#include "engine/core/errors.h"
#include "engine/format_detection.h"

#include <QtTest>

#include <fstream>
#include <map>
#include <sstream>

using namespace carrowind::engine;

namespace {

std::string fixture(const QString& name) { return std::string(CARROWIND_FIXTURES "/xlsx/") + name.toStdString(); }

// "n:42", "t:text", "b:1", "e:#N/A": one string per value keeps the tables readable.
QString describe(const CellValue& value) {
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Number>) return "n:" + QString::number(v.value, 'g', 17);
            else if constexpr (std::is_same_v<T, Text>) return "t:" + QString::fromStdString(v.value);
            else if constexpr (std::is_same_v<T, Boolean>) return v.value ? "b:1" : "b:0";
            else return "e:" + QString::fromStdString(v.text);
        },
        value);
}

struct Found {
    CellValue value;
    std::uint32_t style;
};

// Reads a whole sheet, failing the test on any break of the row contract.
std::map<std::pair<std::uint32_t, std::uint32_t>, Found> readSheet(WorkbookReader& reader, std::size_t sheet,
                                                                   QString* contractBreak = nullptr) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, Found> cells;
    std::int64_t lastRow = -1;
    reader.forEachRow(sheet, [&](std::uint32_t row, std::span<const Cell> rowCells) {
        if (contractBreak && contractBreak->isEmpty()) {
            if (static_cast<std::int64_t>(row) <= lastRow) *contractBreak = QString("row %1 after row %2").arg(row).arg(lastRow);
            if (rowCells.empty()) *contractBreak = QString("row %1 reported without cells").arg(row);
            for (std::size_t i = 1; i < rowCells.size(); ++i)
                if (rowCells[i].column <= rowCells[i - 1].column)
                    *contractBreak = QString("row %1: column %2 after %3").arg(row).arg(rowCells[i].column).arg(rowCells[i - 1].column);
        }
        lastRow = row;
        for (const Cell& c : rowCells) cells[{row, c.column}] = Found{c.value, c.style};
    });
    return cells;
}

std::pair<std::uint32_t, std::uint32_t> parseRef(const QString& ref) {
    std::uint32_t column = 0;
    int i = 0;
    while (i < ref.size() && ref[i].isLetter()) column = column * 26 + static_cast<std::uint32_t>(ref[i++].unicode() - 'A' + 1);
    return {ref.mid(i).toUInt() - 1, column - 1};
}

QString kindName(SheetKind k) {
    switch (k) {
    case SheetKind::Worksheet: return "worksheet";
    case SheetKind::Chartsheet: return "chartsheet";
    case SheetKind::Dialogsheet: return "dialogsheet";
    case SheetKind::Macrosheet: return "macrosheet";
    }
    return "?";
}

QString visibilityName(SheetVisibility v) {
    switch (v) {
    case SheetVisibility::Visible: return "visible";
    case SheetVisibility::Hidden: return "hidden";
    case SheetVisibility::VeryHidden: return "veryHidden";
    }
    return "?";
}

}  // namespace

class TestXlsxReader : public QObject {
    Q_OBJECT
private slots:
    void sheetList_data();
    void sheetList();
    void cellValues_data();
    void cellValues();
    void absentCells_data();
    void absentCells();
    void numberFormats_data();
    void numberFormats();
    void rowContract_data();
    void rowContract();
    void badInput_data();
    void badInput();
    void memoryOpenMatchesFile();
    void largeUnorderedSheet();
};

void TestXlsxReader::sheetList_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sheets");  // name/kind/visibility, separated by "|"
    QTest::addColumn<bool>("date1904");

    QTest::newRow("every sheet kind in tab order, hidden states, non-ASCII names")
        << "sheet_kinds.xlsx"
        << "First/worksheet/visible|Chart/chartsheet/visible|Versteckt ÄÖÜ/worksheet/hidden|"
           "Very/worksheet/veryHidden|Macro/macrosheet/visible|Dialog/dialogsheet/visible|表 1/worksheet/visible"
        << false;
    QTest::newRow("1904 date system given as true") << "date1904.xlsx" << "Dates/worksheet/visible" << true;
    QTest::newRow("1904 date system given as 1, prefixed names, workbook elsewhere")
        << "prefixed.xlsx" << "Prefixed/worksheet/visible" << true;
    QTest::newRow("strict namespaces") << "strict.xlsx" << "Strict/worksheet/visible" << false;
    QTest::newRow("chart sheet written by a generator library")
        << "xlsxwriter.xlsx" << "xlsxwriter/worksheet/visible|Chart1/chartsheet/visible" << false;
    QTest::newRow("two worksheets written by a generator library")
        << "openpyxl.xlsx" << "openpyxl/worksheet/visible|Second/worksheet/visible" << false;
    QTest::newRow("zip64 records and data descriptors") << "zip64.xlsx" << "Data/worksheet/visible" << false;
}

void TestXlsxReader::sheetList() {
    QFETCH(QString, file);
    QFETCH(QString, sheets);
    QFETCH(bool, date1904);
    auto reader = openWorkbookReader(fixture(file));
    QStringList got;
    for (const SheetInfo& s : reader->sheets())
        got << QString::fromStdString(s.name) + "/" + kindName(s.kind) + "/" + visibilityName(s.visibility);
    QCOMPARE(got.join("|"), sheets);
    QCOMPARE(reader->dateSystem() == DateSystem::Date1904, date1904);
}

void TestXlsxReader::cellValues_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("sheet");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("value");

    const QString types = "cell_types.xlsx";
    QTest::newRow("number without a type") << types << 0 << "A1" << "n:42";
    QTest::newRow("number in exponent notation") << types << 0 << "B1" << "n:-1500";
    QTest::newRow("shared string") << types << 0 << "C1" << "t:plain";
    QTest::newRow("rich shared string joins its runs, drops the phonetic guide") << types << 0 << "D1" << "t:bold and plain";
    QTest::newRow("empty shared string is a value") << types << 0 << "E1" << "t:";
    QTest::newRow("boolean true") << types << 0 << "F1" << "b:1";
    QTest::newRow("boolean false") << types << 0 << "G1" << "b:0";
    QTest::newRow("error as stored") << types << 0 << "H1" << "e:#DIV/0!";
    QTest::newRow("formula string keeps its cached text") << types << 0 << "A2" << "t:ab";
    QTest::newRow("formula number keeps its cached value") << types << 0 << "B2" << "n:2";
    QTest::newRow("inline string") << types << 0 << "E2" << "t:inline";
    QTest::newRow("inline rich text joins its runs") << types << 0 << "F2" << "t:rich inline";
    QTest::newRow("empty inline string is a value") << types << 0 << "G2" << "t:";
    QTest::newRow("formula with an empty cached string") << types << 0 << "H2" << "t:";
    QTest::newRow("ISO date on the first day past the phantom leap day") << types << 0 << "A3" << "n:61";
    QTest::newRow("ISO date and time") << types << 0 << "B3" << "n:45351.75";
    QTest::newRow("ISO time alone is a fraction of a day") << types << 0 << "C3" << "n:0.5";
    QTest::newRow("ISO date before the phantom leap day") << types << 0 << "D3" << "n:59";
    QTest::newRow("non-ASCII text") << types << 0 << "E3" << "t:Zürich ✓ 東京";
    QTest::newRow("line break in text") << types << 0 << "F3" << "t:line one\nline two";
    QTest::newRow("escaped control character") << types << 0 << "G3" << "t:carriage\rreturn";
    QTest::newRow("entity and character references")
        << types << 0 << "B5" << QString::fromUtf8("t:<tag> & \"q\" 'a' AB\U0001F600");
    QTest::newRow("CDATA taken literally") << types << 0 << "C5" << "t:<raw & kept>";
    QTest::newRow("line break as a character reference") << types << 0 << "D5" << "t:A\nB";
    QTest::newRow("number padded with white space") << types << 0 << "E5" << "n:0.25";
    QTest::newRow("last column") << types << 0 << "XFD5" << "n:9";
    QTest::newRow("last row") << types << 0 << "A1048576" << "n:1";

    QTest::newRow("1904: ISO date counts from 1904") << "date1904.xlsx" << 0 << "A1" << "n:1";
    QTest::newRow("1904: ISO date time with zone") << "date1904.xlsx" << 0 << "C1" << "n:35064.25";
    QTest::newRow("prefixed shared string") << "prefixed.xlsx" << 0 << "A1" << "t:prefixed text";
    QTest::newRow("prefixed number") << "prefixed.xlsx" << 0 << "B1" << "n:2.5";
    QTest::newRow("default namespace redeclared on a cell") << "prefixed.xlsx" << 0 << "D1" << "n:4";
    QTest::newRow("strict shared string") << "strict.xlsx" << 0 << "A1" << "t:strict text";
    QTest::newRow("macro sheet cells") << "sheet_kinds.xlsx" << 4 << "B2" << "n:5";
    QTest::newRow("hidden sheet cells") << "sheet_kinds.xlsx" << 2 << "A1" << "n:1";
    QTest::newRow("cells without r count on from the previous cell") << "no_references.xlsx" << 0 << "B1" << "n:2";
    QTest::newRow("cell without r after one with r") << "no_references.xlsx" << 0 << "F1" << "n:6";
    QTest::newRow("row without r follows the previous row") << "no_references.xlsx" << 0 << "A2" << "n:10";
    QTest::newRow("row without r after one with r") << "no_references.xlsx" << 0 << "A8" << "t:eight";
    QTest::newRow("duplicate cell: the last one wins") << "unordered.xlsx" << 0 << "B1" << "n:99";
    QTest::newRow("row repeated later keeps both parts") << "unordered.xlsx" << 0 << "B3" << "n:32";
    QTest::newRow("row repeated later keeps its first part") << "unordered.xlsx" << 0 << "C3" << "n:33";
    QTest::newRow("stored members with data descriptors") << "stored_descriptors.xlsx" << 0 << "B2" << "n:3.25";
    QTest::newRow("zip64 package") << "zip64.xlsx" << 0 << "B2" << "n:3.25";
    QTest::newRow("openpyxl date") << "openpyxl.xlsx" << 0 << "D1" << "n:45306";
    QTest::newRow("xlsxwriter cached formula result") << "xlsxwriter.xlsx" << 0 << "C1" << "n:3";
    QTest::newRow("xlsxwriter date time") << "xlsxwriter.xlsx" << 0 << "A2" << "n:45108.5";
}

void TestXlsxReader::cellValues() {
    QFETCH(QString, file);
    QFETCH(int, sheet);
    QFETCH(QString, cell);
    QFETCH(QString, value);
    auto reader = openWorkbookReader(fixture(file));
    const auto cells = readSheet(*reader, static_cast<std::size_t>(sheet));
    const auto it = cells.find(parseRef(cell));
    QVERIFY2(it != cells.end(), qPrintable(cell + " was not reported"));
    QCOMPARE(describe(it->second.value), value);
}

void TestXlsxReader::absentCells_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("cell");
    QTest::newRow("formula without a cached value") << "cell_types.xlsx" << "C2";
    QTest::newRow("style without a value") << "cell_types.xlsx" << "D2";
    QTest::newRow("formula in a generator's file") << "openpyxl.xlsx" << "C1";
    QTest::newRow("cell of a foreign namespace") << "prefixed.xlsx" << "C1";
}

void TestXlsxReader::absentCells() {
    QFETCH(QString, file);
    QFETCH(QString, cell);
    auto reader = openWorkbookReader(fixture(file));
    const auto cells = readSheet(*reader, 0);
    QVERIFY2(!cells.contains(parseRef(cell)), qPrintable(cell + " was reported"));
    QVERIFY(!cells.empty());
}

void TestXlsxReader::numberFormats_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("format");
    QTest::newRow("no style") << "cell_types.xlsx" << "A1" << "General";
    QTest::newRow("custom format") << "cell_types.xlsx" << "B1" << "0.000\"kg\"";
    QTest::newRow("custom format replaces a built-in id") << "cell_types.xlsx" << "A3" << "dd/mm/yyyy";
    QTest::newRow("built-in date time") << "cell_types.xlsx" << "B3" << "m/d/yyyy h:mm";
    QTest::newRow("unknown built-in id") << "cell_types.xlsx" << "H3" << "General";
    QTest::newRow("built-in currency") << "cell_types.xlsx" << "A5" << "\"$\"#,##0_);\\(\"$\"#,##0\\)";
    QTest::newRow("built-in percent") << "cell_types.xlsx" << "E5" << "0.00%";
    QTest::newRow("strict styles") << "strict.xlsx" << "B1" << "0%";
    QTest::newRow("generator's custom date") << "openpyxl.xlsx" << "D1" << "yyyy-mm-dd";
    QTest::newRow("generator's custom date time") << "xlsxwriter.xlsx" << "A2" << "yyyy-mm-dd hh:mm";
}

void TestXlsxReader::numberFormats() {
    QFETCH(QString, file);
    QFETCH(QString, cell);
    QFETCH(QString, format);
    auto reader = openWorkbookReader(fixture(file));
    const auto cells = readSheet(*reader, 0);
    const auto it = cells.find(parseRef(cell));
    QVERIFY2(it != cells.end(), qPrintable(cell + " was not reported"));
    QCOMPARE(QString::fromStdString(std::string(reader->numberFormat(it->second.style))), format);
    QCOMPARE(QString::fromStdString(std::string(reader->numberFormat(100000))), QString("General"));
}

void TestXlsxReader::rowContract_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("cells");  // over all sheets
    QTest::newRow("every cell type") << "cell_types.xlsx" << 29;
    QTest::newRow("rows and cells out of order, duplicates") << "unordered.xlsx" << 6;
    QTest::newRow("cells without references") << "no_references.xlsx" << 7;
    QTest::newRow("sheet kinds") << "sheet_kinds.xlsx" << 4;
    QTest::newRow("generator library") << "openpyxl.xlsx" << 4;
}

// Rows ascending, columns ascending and unique, the same on a second read (callers read twice).
void TestXlsxReader::rowContract() {
    QFETCH(QString, file);
    QFETCH(int, cells);
    auto reader = openWorkbookReader(fixture(file));
    int total = 0;
    for (std::size_t s = 0; s < reader->sheets().size(); ++s) {
        QString broken;
        const auto first = readSheet(*reader, s, &broken);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        const auto second = readSheet(*reader, s, &broken);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        QCOMPARE(second.size(), first.size());
        for (const auto& [where, found] : first) QCOMPARE(describe(second.at(where).value), describe(found.value));
        total += static_cast<int>(first.size());
    }
    QCOMPARE(total, cells);
}

void TestXlsxReader::badInput_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("atOpen");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("location");

    QTest::newRow("not a zip") << "not_a_zip.xlsx" << "UnsupportedFormat" << true << "not a zip archive" << "not_a_zip.xlsx";
    QTest::newRow("truncated zip") << "truncated.xlsx" << "CorruptWorkbook" << true << "truncated" << "truncated.xlsx";
    QTest::newRow("bad CRC") << "bad_crc.xlsx" << "CorruptWorkbook" << false << "CRC-32" << "xl/worksheets/sheet1.xml";
    QTest::newRow("unsupported compression") << "bzip2_member.xlsx" << "UnsupportedFormat" << false << "bzip2"
                                             << "xl/worksheets/sheet1.xml";
    QTest::newRow("Word document") << "word_document.docx" << "UnsupportedFormat" << true << "Word document" << "";
    QTest::newRow("OpenDocument spreadsheet") << "opendocument.ods" << "UnsupportedFormat" << true << "OpenDocument spreadsheet" << "";
    QTest::newRow("zip of other files") << "plain_archive.zip" << "UnsupportedFormat" << true << "not an Office Open XML workbook" << "";
    QTest::newRow("missing workbook part") << "missing_workbook.xlsx" << "CorruptWorkbook" << true << "missing" << "xl/workbook.xml";
    QTest::newRow("missing sheet part") << "missing_sheet.xlsx" << "CorruptWorkbook" << true << "of the sheet \"S\" is missing"
                                        << "xl/worksheets/sheet1.xml";
    QTest::newRow("duplicate part name") << "duplicate_part.xlsx" << "CorruptWorkbook" << true << "twice" << "";
    QTest::newRow("sheet beyond the absolute size cap") << "bomb_absolute.xlsx" << "LimitExceeded" << true << "5368709120 bytes"
                                                        << "xl/worksheets/sheet1.xml";
    QTest::newRow("sheet beyond the compression ratio cap") << "bomb_ratio.xlsx" << "LimitExceeded" << true << "zip bomb"
                                                            << "xl/worksheets/sheet1.xml";
    QTest::newRow("data longer than declared") << "size_mismatch.xlsx" << "CorruptWorkbook" << false << "size differs"
                                               << "xl/worksheets/sheet1.xml";
    QTest::newRow("absurd nesting") << "deep_nesting.xlsx" << "LimitExceeded" << false << "nests deeper than 256" << "sheet1.xml";
    QTest::newRow("mismatched tags") << "malformed_xml.xlsx" << "CorruptWorkbook" << false << "does not match" << "sheet1.xml, byte";
    QTest::newRow("document type declaration") << "doctype.xlsx" << "CorruptWorkbook" << false << "DTD" << "sheet1.xml";
    QTest::newRow("garbage number") << "bad_number.xlsx" << "CorruptWorkbook" << false << "\"12abc\"" << "cell B2";
    QTest::newRow("shared string index out of range") << "bad_shared_index.xlsx" << "CorruptWorkbook" << false
                                                      << "shared string index 7" << "cell C4";
    QTest::newRow("reference past the last column") << "bad_reference.xlsx" << "CorruptWorkbook" << false << "\"XFE1\"" << "sheet1.xml";
    QTest::newRow("negative row number") << "bad_row_number.xlsx" << "CorruptWorkbook" << false << "\"-3\"" << "sheet1.xml";
    QTest::newRow("huge attribute") << "huge_attribute.xlsx" << "LimitExceeded" << false << "16 MiB" << "sheet1.xml";
    QTest::newRow("too many shared strings") << "too_many_strings.xlsx" << "LimitExceeded" << true << "shared strings"
                                             << "xl/sharedStrings.xml";
}

void TestXlsxReader::badInput() {
    QFETCH(QString, file);
    QFETCH(QString, error);
    QFETCH(bool, atOpen);
    QFETCH(QString, problem);
    QFETCH(QString, location);
    bool opened = false;
    try {
        auto reader = openWorkbookReader(fixture(file));
        opened = true;
        for (std::size_t s = 0; s < reader->sheets().size(); ++s) reader->forEachRow(s, [](auto, auto) {});
        QFAIL("no error was raised");
    } catch (const EngineError& e) {
        QString type = "EngineError";
        if (dynamic_cast<const UnsupportedFormat*>(&e)) type = "UnsupportedFormat";
        else if (dynamic_cast<const CorruptWorkbook*>(&e)) type = "CorruptWorkbook";
        else if (dynamic_cast<const LimitExceeded*>(&e)) type = "LimitExceeded";
        else if (dynamic_cast<const PasswordProtected*>(&e)) type = "PasswordProtected";
        QCOMPARE(type, error);
        QCOMPARE(!opened, atOpen);
        QVERIFY2(QString::fromStdString(e.problem()).contains(problem), e.what());
        QVERIFY2(QString::fromStdString(e.location()).contains(location), e.what());
    }
}

void TestXlsxReader::memoryOpenMatchesFile() {
    std::ifstream in(fixture("cell_types.xlsx"), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto fromMemory = openWorkbookReaderFromMemory(bytes.str(), "cell_types.xlsx");
    auto fromFile = openWorkbookReader(fixture("cell_types.xlsx"));
    const auto a = readSheet(*fromMemory, 0);
    const auto b = readSheet(*fromFile, 0);
    QCOMPARE(a.size(), b.size());
    for (const auto& [where, found] : b) QCOMPARE(describe(a.at(where).value), describe(found.value));
}

// A sheet too large to buffer up front is streamed; disorder found midway still loses no cell,
// and every later read keeps the row contract.
void TestXlsxReader::largeUnorderedSheet() {
    auto reader = openWorkbookReader(fixture("unordered_large.xlsx"));
    const auto first = readSheet(*reader, 0);
    QString broken;
    const auto second = readSheet(*reader, 0, &broken);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    QStringList got;
    for (const auto& [where, found] : second)
        got << QString("%1,%2=").arg(where.first).arg(where.second) + describe(found.value);
    QCOMPARE(got.join(" "), QString("0,0=n:11 0,1=n:12 0,2=n:13 1,0=n:21 2,2=n:33"));
    QCOMPARE(first.size(), second.size());
    for (const auto& [where, found] : second) QCOMPARE(describe(first.at(where).value), describe(found.value));
}

QTEST_GUILESS_MAIN(TestXlsxReader)
#include "tst_xlsx_reader.moc"
