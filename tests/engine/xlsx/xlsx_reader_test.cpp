// What the xlsx reader makes of the committed fixtures (tests/fixtures/make_xlsx_fixtures.py):
// cell values, cells that hold none, number formats. What every reader owes (sheet lists, the
// row contract, bad input) is in reader_conformance_test.

#include "engine/format_detection.h"
#include "support/reader_probe.h"
#include "support/test_files.h"

#include <QtTest>

using namespace carrowind::engine;
using namespace carrowind::testing;

namespace {

// Cell `ref` of a fixture's sheet, as the reader reports it; nothing when it reports none there.
std::optional<FoundCell> reportedCell(const QString& file, int sheet, const QString& ref) {
    auto reader = openWorkbookReader(fixtureFile("xlsx/" + file));
    const auto cells = readSheet(*reader, static_cast<std::size_t>(sheet));
    const auto it = cells.find(parseRef(ref));
    return it == cells.end() ? std::nullopt : std::optional<FoundCell>(it->second);
}

}  // namespace

class TestXlsxReader : public QObject {
    Q_OBJECT
private slots:
    void cellValues_data();
    void cellValues();
    void absentCells_data();
    void absentCells();
    void numberFormats_data();
    void numberFormats();
    void formulas_data();
    void formulas();
    void namesAndLinks();
};

// Columns are the fixture file, the sheet index, the cell reference and the value as describe()
// prints it. From the rows, that is a type letter and a colon, then the content: "n:" a number,
// "t:" text, "b:" a boolean as 1 or 0, "e:" an error as stored.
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
    // A3 holds an ISO date, not a serial, and the reader reports it as a serial. It gives 61, not
    // 60, because serial 60 belongs to the phantom leap day that the 1900 system counts (see
    // isoDate_data: 59 just before it, 61 just after).
    QTest::newRow("ISO date on the first day past the phantom leap day") << types << 0 << "A3" << "n:61";
    // The fraction is the time of day: 0.75 of 24 hours is 18:00.
    QTest::newRow("ISO date and time") << types << 0 << "B3" << "n:45351.75";
    QTest::newRow("ISO time alone is a fraction of a day") << types << 0 << "C3" << "n:0.5";
    QTest::newRow("ISO date before the phantom leap day") << types << 0 << "D3" << "n:59";
    QTest::newRow("non-ASCII text") << types << 0 << "E3" << "t:Zürich ✓ 東京";
    // A line break stored in the text must come through as one "\n", not as escaped or dropped
    // text.
    QTest::newRow("line break in text") << types << 0 << "F3" << "t:line one\nline two";
    // The stored text carries an _x000D_ style escape, which the reader turns into a real carriage
    // return (see xstringEscapes).
    QTest::newRow("escaped control character") << types << 0 << "G3" << "t:carriage\rreturn";
    QTest::newRow("entity and character references")
        << types << 0 << "B5" << QString::fromUtf8("t:<tag> & \"q\" 'a' AB\U0001F600");
    QTest::newRow("CDATA taken literally") << types << 0 << "C5" << "t:<raw & kept>";
    QTest::newRow("line break as a character reference") << types << 0 << "D5" << "t:A\nB";
    QTest::newRow("number padded with white space") << types << 0 << "E5" << "n:0.25";
    // XFD is the last column (16383 counted from zero) and 1048576 the last row, the bounds that
    // parseCellReference still accepts.
    QTest::newRow("last column") << types << 0 << "XFD5" << "n:9";
    QTest::newRow("last row") << types << 0 << "A1048576" << "n:1";

    const QString forms = "cell_forms.xlsx";
    // cell_forms.xlsx holds plain values written in unusual XML spellings of the <c> and <row>
    // tags. The reader must reach the same cells and values as with the usual spelling.
    QTest::newRow("form: style before reference") << forms << 0 << "A1" << "n:2";
    QTest::newRow("form: type and style before reference") << forms << 0 << "B1" << "t:plain";
    QTest::newRow("form: lower-case reference") << forms << 0 << "C1" << "n:3";
    QTest::newRow("form: apostrophes around values") << forms << 0 << "D1" << "n:4";
    QTest::newRow("form: line breaks inside the tag") << forms << 0 << "E1" << "n:5";
    QTest::newRow("form: value on a line of its own") << forms << 0 << "F1" << "n:6";
    QTest::newRow("form: character reference in the value") << forms << 0 << "G1" << "n:10";
    QTest::newRow("form: error value") << forms << 0 << "H1" << "e:#N/A";
    QTest::newRow("form: value longer than usual") << forms << 0 << "I1" << "n:7";
    QTest::newRow("form: attribute the reader does not know") << forms << 0 << "J1" << "n:8";
    QTest::newRow("form: row with more attributes") << forms << 0 << "A2" << "n:21";
    // Row 3 is empty here, so an unnumbered row after it still lands on row 4 rather than row 3.
    QTest::newRow("form: row without r after an empty row") << forms << 0 << "A4" << "n:41";
    QTest::newRow("form: row in apostrophes") << forms << 0 << "A5" << "n:51";
    QTest::newRow("form: tab in a row tag") << forms << 0 << "A6" << "n:61";
    QTest::newRow("form: reference in a row attribute") << forms << 0 << "A7" << "n:71";
    QTest::newRow("form: cells without r in a row") << forms << 0 << "B8" << "n:82";

    // In a 1904 workbook, serials count from the start of 1904 as day 0. The same date therefore
    // gets a serial 1462 lower than in the 1900 system (45306 against 43844 in isoDate_data).
    QTest::newRow("1904: ISO date counts from 1904") << "date1904.xlsx" << 0 << "A1" << "n:1";
    // A zone suffix on the time is dropped, not applied, so only the stated clock time makes the
    // .25.
    QTest::newRow("1904: ISO date time with zone") << "date1904.xlsx" << 0 << "C1" << "n:35064.25";
    QTest::newRow("prefixed shared string") << "prefixed.xlsx" << 0 << "A1" << "t:prefixed text";
    QTest::newRow("prefixed number") << "prefixed.xlsx" << 0 << "B1" << "n:2.5";
    // The prefixed and strict fixtures check that namespaces are matched by URI, not by prefix. A
    // cell that redeclares the default namespace as the main one is still read.
    QTest::newRow("default namespace redeclared on a cell") << "prefixed.xlsx" << 0 << "D1" << "n:4";
    QTest::newRow("strict shared string") << "strict.xlsx" << 0 << "A1" << "t:strict text";
    // Sheet indexes count the sheets the reader lists, so a macro sheet and a hidden sheet are
    // addressed by their place in that list.
    QTest::newRow("macro sheet cells") << "sheet_kinds.xlsx" << 4 << "B2" << "n:5";
    QTest::newRow("hidden sheet cells") << "sheet_kinds.xlsx" << 2 << "A1" << "n:1";
    // A cell without r takes the column after the previous cell of its row, and a row without r
    // takes the row after the previous one. This holds even when the previous one had an explicit
    // r.
    QTest::newRow("cells without r count on from the previous cell") << "no_references.xlsx" << 0 << "B1" << "n:2";
    QTest::newRow("cell without r after one with r") << "no_references.xlsx" << 0 << "F1" << "n:6";
    QTest::newRow("row without r follows the previous row") << "no_references.xlsx" << 0 << "A2" << "n:10";
    QTest::newRow("row without r after one with r") << "no_references.xlsx" << 0 << "A8" << "t:eight";
    // When two cells share a reference, the later one replaces the earlier. When a row number
    // comes back later in the sheet, its cells merge with the earlier part rather than replacing
    // it.
    QTest::newRow("duplicate cell: the last one wins") << "unordered.xlsx" << 0 << "B1" << "n:99";
    QTest::newRow("row repeated later keeps both parts") << "unordered.xlsx" << 0 << "B3" << "n:32";
    QTest::newRow("row repeated later keeps its first part") << "unordered.xlsx" << 0 << "C3" << "n:33";
    // These two differ only in the ZIP package around the same sheet: stored members followed by
    // data descriptors, and ZIP64 records. The expected cell is the same.
    QTest::newRow("stored members with data descriptors") << "stored_descriptors.xlsx" << 0 << "B2" << "n:3.25";
    QTest::newRow("zip64 package") << "zip64.xlsx" << 0 << "B2" << "n:3.25";
    // Files written by two common generator libraries, read as they produce them.
    QTest::newRow("openpyxl date") << "openpyxl.xlsx" << 0 << "D1" << "n:45306";
    QTest::newRow("xlsxwriter cached formula result") << "xlsxwriter.xlsx" << 0 << "C1" << "n:3";
    QTest::newRow("xlsxwriter date time") << "xlsxwriter.xlsx" << 0 << "A2" << "n:45108.5";
}

void TestXlsxReader::cellValues() {
    QFETCH(QString, file);
    QFETCH(int, sheet);
    QFETCH(QString, cell);
    QFETCH(QString, value);
    // Each row opens the fixture anew through reportedCell, so no state carries over between rows.
    const auto found = reportedCell(file, sheet, cell);
    QVERIFY2(found, qPrintable(cell + " was not reported"));
    QCOMPARE(describe(found->value), value);
}

// Cells whose markup carries no usable value must not be reported at all, rather than reported as
// empty. Every row reads sheet 0.
void TestXlsxReader::absentCells_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("cell");
    QTest::newRow("style without a value") << "cell_types.xlsx" << "D2";
    QTest::newRow("cell of a foreign namespace") << "prefixed.xlsx" << "C1";
    QTest::newRow("empty <v/> of a shared string") << "empty_values.xlsx" << "A1";
    QTest::newRow("empty <v/> of a boolean") << "empty_values.xlsx" << "B1";
    QTest::newRow("empty <v/> of an error") << "empty_values.xlsx" << "C1";
    // An ISO date cell whose <v> holds no date text yields no cell instead of a date.
    QTest::newRow("blank <v> of a date") << "empty_values.xlsx" << "E1";
}

void TestXlsxReader::absentCells() {
    QFETCH(QString, file);
    QFETCH(QString, cell);
    auto reader = openWorkbookReader(fixtureFile("xlsx/" + file));
    const auto cells = readSheet(*reader, 0);
    QVERIFY2(!cells.contains(parseRef(cell)), qPrintable(cell + " was reported"));
    // The sheet must still report other cells, so an absent cell here is not just the effect of
    // reading nothing.
    QVERIFY(!cells.empty());
}

// The expected format is the text numberFormat() returns for the style index the reader attached
// to the cell. "General" is the answer where a cell has no style or names a built-in id the reader
// has no text for.
void TestXlsxReader::numberFormats_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("format");
    QTest::newRow("no style") << "cell_types.xlsx" << "A1" << "General";
    QTest::newRow("custom format") << "cell_types.xlsx" << "B1" << "0.000\"kg\"";
    // Here the workbook's own format for an id that is also built in wins over the built-in text.
    QTest::newRow("custom format replaces a built-in id") << "cell_types.xlsx" << "A3" << "dd/mm/yyyy";
    QTest::newRow("built-in date time") << "cell_types.xlsx" << "B3" << "m/d/yyyy h:mm";
    QTest::newRow("unknown built-in id") << "cell_types.xlsx" << "H3" << "General";
    QTest::newRow("built-in currency") << "cell_types.xlsx" << "A5" << "\"$\"#,##0_);\\(\"$\"#,##0\\)";
    QTest::newRow("built-in percent") << "cell_types.xlsx" << "E5" << "0.00%";
    QTest::newRow("style before reference") << "cell_forms.xlsx" << "A1" << "0.000\"kg\"";
    QTest::newRow("style between type and reference") << "cell_forms.xlsx" << "B1" << "\"$\"#,##0_);\\(\"$\"#,##0\\)";
    QTest::newRow("style in apostrophes") << "cell_forms.xlsx" << "D1" << "0.000\"kg\"";
    QTest::newRow("style after a line break") << "cell_forms.xlsx" << "E1" << "0.00%";
    QTest::newRow("strict styles") << "strict.xlsx" << "B1" << "0%";
    QTest::newRow("generator's custom date") << "openpyxl.xlsx" << "D1" << "yyyy-mm-dd";
    QTest::newRow("generator's custom date time") << "xlsxwriter.xlsx" << "A2" << "yyyy-mm-dd hh:mm";
}

void TestXlsxReader::numberFormats() {
    QFETCH(QString, file);
    QFETCH(QString, cell);
    QFETCH(QString, format);
    auto reader = openWorkbookReader(fixtureFile("xlsx/" + file));
    const auto cells = readSheet(*reader, 0);
    const auto it = cells.find(parseRef(cell));
    QVERIFY2(it != cells.end(), qPrintable(cell + " was not reported"));
    // numberFormat() result is turned into a std::string before going to QString. It is looked up
    // by the style index carried on the reported cell.
    QCOMPARE(QString::fromStdString(std::string(reader->numberFormat(it->second.style))), format);
    // A style index far beyond any the fixture defines must also fall back to "General" rather
    // than fail.
    QCOMPARE(QString::fromStdString(std::string(reader->numberFormat(100000))), QString("General"));
}

// The formulas handed to the formula engine: cells the file holds no value for, and every formula
// cell of a workbook saved to be calculated on load (its values are placeholders).
void TestXlsxReader::formulas_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("formula");  // "text@anchor", "...[array to LAST]", or "" for none
    const QString f = "formulas.xlsx";
    // B1 has a formula and no cached value. The reader reports empty text for it and hands the
    // formula over with B1 as its anchor.
    QTest::newRow("no <v>: computed, empty meanwhile") << f << "B1" << "t:" << "A1*3@B1";
    // A cached value means no formula is handed over: the expected formula column is empty.
    QTest::newRow("cached value stands") << f << "C1" << "n:3" << "";
    QTest::newRow("formula text unescaped") << f << "E1" << "t:" << "IF(A1>1,\"a&b\",\"\")@E1";
    QTest::newRow("cached shared master stands") << f << "A2" << "n:4" << "";
    QTest::newRow("cached shared child stands") << f << "A3" << "n:8" << "";
    // A shared child without a cached value is reported with its master's text and the master's
    // anchor A2. The cell itself lies two rows below that anchor.
    QTest::newRow("shared child takes its master's formula") << f << "A4" << "t:" << "A1*2@A2";
    // An array formula is reported once at its master B2, with the last cell C3 of the range it
    // fills.
    QTest::newRow("array master") << f << "B2" << "t:" << "A1:B2*2@B2[array to C3]";
    QTest::newRow("cached empty text of a formula stands") << "cell_types.xlsx" << "H2" << "t:" << "";
    QTest::newRow("no value in a cell_types row") << "cell_types.xlsx" << "C2" << "t:" << "SUM(A1:A9)@C2";
    QTest::newRow("full calculation on load: empty <v>") << "openpyxl.xlsx" << "C1" << "t:" << "B1*2@C1";
    // This workbook asks for calculation on load, so its formulas are handed over even though a
    // value (3) is cached. That value is kept meanwhile.
    QTest::newRow("full calculation on load: placeholder kept") << "xlsxwriter.xlsx" << "C1" << "n:3" << "1+2@C1";
}

// The reported formula is rebuilt as "text@anchor", with "[array to LAST]" appended for array
// formulas. A cell without a formula gives "", which the data uses for "none".
void TestXlsxReader::formulas() {
    QFETCH(QString, file);
    QFETCH(QString, cell);
    QFETCH(QString, value);
    QFETCH(QString, formula);
    const auto found = reportedCell(file, 0, cell);
    QVERIFY2(found, qPrintable(cell + " was not reported"));
    QCOMPARE(describe(found->value), value);
    QString got;
    if (const auto& s = found->formula) {
        // Every formula the xlsx reader hands over must be in the Excel dialect.
        QCOMPARE(s->dialect, FormulaSource::Dialect::Excel);
        got = QString::fromStdString(s->text) + "@" + cellName(s->anchorRow, s->anchorColumn);
        if (s->array) got += "[array to " + cellName(s->arrayLastRow, s->arrayLastColumn) + "]";
    }
    QCOMPARE(got, formula);
}

// Reads formulas.xlsx once for three checks: a data table cell without a value is left out,
// defined names come with their scope, and one external workbook comes with its cached cells.
void TestXlsxReader::namesAndLinks() {
    auto reader = openWorkbookReader(fixtureFile("xlsx/formulas.xlsx"));
    const auto cells = readSheet(*reader, 0);
    QVERIFY2(!cells.contains(parseRef("D2")), "a data table's cell without a value was reported");
    QStringList names;
    for (const DefinedName& n : reader->definedNames())
        names << QString::fromStdString(n.name + "=" + n.formula + (n.sheet ? "@" + std::to_string(*n.sheet) : ""));
    // The scope counts the sheets kept: "Other" is listed third but is the second sheet.
    QCOMPARE(names.join('|'), QString("Rate=Calc!$A$1|Local=Other!$B$1:$B$2@1"));
    // Exactly one linked workbook is expected, with its target, its one sheet name and two cached
    // cells in stored order: B2 as a number, then a text cell.
    const auto books = reader->externalBooks();
    QCOMPARE(books.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(books[0].target), QString("file:///C:/data/prices.xlsx"));
    QCOMPARE(books[0].sheetNames, std::vector<std::string>{"Prices"});
    QCOMPARE(books[0].cells.size(), std::size_t{2});
    QCOMPARE(describe(books[0].cells[1].value), QString("t:pear"));
    QCOMPARE(cellName(books[0].cells[0].row, books[0].cells[0].column), QString("B2"));
    QCOMPARE(describe(books[0].cells[0].value), QString("n:1.5"));
}

// QtTest builds main() with a QCoreApplication, no GUI, and runs every private slot as a test.
QTEST_GUILESS_MAIN(TestXlsxReader)
#include "xlsx_reader_test.moc"
