// The OpenDocument reader: flat documents written inline, and the committed packages of
// tests/fixtures/make_ods_fixtures.py.

#include "engine/core/errors.h"
#include "engine/format_detection.h"
#include "ods_test_support.h"

#include "support/reader_probe.h"
#include "support/test_files.h"

#include <QtTest>

#include <chrono>

using namespace carrowind::engine;
using namespace carrowind::testing;

namespace {

// Each flat document declares these six prefixes on its root element, so the inline rows and
// styles below can use office, table, text, style, number and calcext without binding them; the
// namespace test row rebinds some of them locally.
const char* const kNamespaces =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
    "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\"";

// A flat document: `styles` in its automatic styles, `body` inside office:spreadsheet.
std::string flatDocument(const QString& body, const QString& styles = {}) {
    // The mimetype attribute goes on the root element; the automatic-styles element is always
    // written, and with the default empty `styles` it stays empty.
    return std::string("<?xml version=\"1.0\"?><office:document ") + kNamespaces +
           " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:automatic-styles>" +
           styles.toStdString() + "</office:automatic-styles><office:body><office:spreadsheet>" + body.toStdString() +
           "</office:spreadsheet></office:body></office:document>";
}

// Wraps the rows in a single table named T, so that table is sheet 0 for describeSheet and
// forEachShownCell.
std::string oneTable(const QString& rows) {
    return flatDocument("<table:table table:name=\"T\">" + rows + "</table:table>");
}

}  // namespace

// Each data slot fills QTest rows, and the slot of the same name without _data runs once per row;
// only sheets, namedExpressions, emptyRepeatsCostNothing and largeSheetSpillsAndReplays take no
// table.
class TestOdsReader : public QObject {
    Q_OBJECT
private slots:
    void cells_data();
    void cells();
    void dataStyles_data();
    void dataStyles();
    void sheets();
    void formulas_data();
    void formulas();
    void namedExpressions();
    void failures_data();
    void failures();
    void emptyRepeatsCostNothing();
    void largeSheetSpillsAndReplays();
};

// Each row's XML goes inside the one table T; the expected text lists only cells that hold a
// value, as name=shown text joined by "|", so an empty cell leaves no entry.
void TestOdsReader::cells_data() {
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("expected");  // ods_test_support.h's describeSheet()
    // A string cell with one paragraph; %1 is the paragraph's inline content.
    const QString p = "<table:table-cell office:value-type=\"string\"><text:p>%1</text:p></table:table-cell>";
    // text:s with c=3 gives three spaces, text:tab a tab, text:line-break an LF and a bare text:s
    // one space, giving "a   b\tc\nd e".
    QTest::newRow("spaces, tabs and line breaks") << "<table:table-row>" +
        p.arg("a<text:s text:c=\"3\"/>b<text:tab/>c<text:line-break/>d<text:s/>e") + "</table:table-row>"
        << "A1=a   b\tc\nd e";
    QTest::newRow("spans and links keep their text") << "<table:table-row>" +
        p.arg("<text:span>bold</text:span> <text:a>link</text:a>") + "</table:table-row>"
        << "A1=bold link";
    // The paragraph "note" sits inside office:annotation and must not reach the cell text; the two
    // paragraphs after it become "one\ntwo".
    QTest::newRow("paragraphs joined by LF, comments left out")
        << "<table:table-row><table:table-cell office:value-type=\"string\"><office:annotation><text:p>note"
           "</text:p></office:annotation><text:p>one</text:p><text:p>two</text:p></table:table-cell></table:table-row>"
        << "A1=one\ntwo";
    QTest::newRow("string value attribute wins over the paragraph")
        << "<table:table-row><table:table-cell office:value-type=\"string\" office:string-value=\"ab\"><text:p>ab"
           "</text:p></table:table-cell></table:table-row>"
        << "A1=ab";
    // The second cell has no value type and an empty paragraph, so no B1 entry appears.
    QTest::newRow("no value type: the text is the value")
        << "<table:table-row><table:table-cell><text:p>plain</text:p></table:table-cell><table:table-cell>"
           "<text:p/></table:table-cell></table:table-row>"
        << "A1=plain";
    // Unlike the untyped empty cell above, a cell typed string with no text still yields an entry,
    // "A1=".
    QTest::newRow("an empty string is a value")
        << "<table:table-row><table:table-cell office:value-type=\"string\"/></table:table-row>" << "A1=";
    // The value is 0.5, but the shown text is the paragraph "50 pct", not a rendering of the
    // number.
    QTest::newRow("the paragraph is the displayed text")
        << "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"0.5\"><text:p>50 pct"
           "</text:p></table:table-cell></table:table-row>"
        << "A1=50 pct";
    // The paragraph "1E+020" is shown as the General form "1E+20", and 1234567890123456 is shown
    // with 15 significant digits, rounding its last digits to ...12346E+15.
    QTest::newRow("General spelt another way is written as General")
        << "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1E+020\"><text:p>1E+020"
           "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"1234567890123456\">"
           "<text:p>1234567890123456</text:p></table:table-cell></table:table-row>"
        << "A1=1E+20|B1=1.23456789012346E+15";
    QTest::newRow("a boolean formula's paragraph stays")
        << "<table:table-row><table:table-cell table:formula=\"of:=TRUE()\" office:value-type=\"float\" "
           "office:value=\"1\"><text:p>TRUE</text:p></table:table-cell></table:table-row>"
        << "A1=TRUE";
    // With no paragraphs the values are rendered: 2024-03-14 is serial 45365, PT18H is 18/24 =
    // 0.75, and the percentage stays 0.25.
    QTest::newRow("values without paragraphs")
        << "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"0.1\"/>"
           "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"/>"
           "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-03-14\"/>"
           "<table:table-cell office:value-type=\"time\" office:time-value=\"PT18H\"/>"
           "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"/></table:table-row>"
        << "A1=0.1|B1=FALSE|C1=45365|D1=0.75|E1=0.25";
    // A boolean-value of "1.2345" still reads as TRUE and "0" as FALSE, "12,5" keeps its paragraph
    // text, and 1e999 overflows a double and becomes #NUM!.
    QTest::newRow("malformed values read as their type, shown as their paragraph says")
        << "<table:table-row><table:table-cell office:value-type=\"boolean\" office:boolean-value=\"1.2345\">"
           "<text:p>TRUE</text:p></table:table-cell><table:table-cell office:value-type=\"boolean\" "
           "office:boolean-value=\"1.2345\"/><table:table-cell office:value-type=\"boolean\" "
           "office:boolean-value=\"0\"/><table:table-cell office:value-type=\"float\" office:value=\"12,5\">"
           "<text:p>12,5</text:p></table:table-cell><table:table-cell office:value-type=\"float\" "
           "office:value=\"1e999\"/></table:table-row>"
        << "A1=TRUE|B1=TRUE|C1=FALSE|D1=12,5|E1=#NUM!";
    // The calcext error type comes with an empty string-value, so the error text is taken from the
    // paragraph.
    QTest::newRow("errors come from the paragraph")
        << "<table:table-row><table:table-cell office:value-type=\"string\" office:string-value=\"\" "
           "calcext:value-type=\"error\"><text:p>#DIV/0!</text:p></table:table-cell></table:table-row>"
        << "A1=#DIV/0!";
    // 1800-01-01 is before the first serial date, so the cell keeps the ISO date text.
    QTest::newRow("a date no serial reaches stays readable")
        << "<table:table-row><table:table-cell office:value-type=\"date\" office:date-value=\"1800-01-01\">"
           "</table:table-cell></table:table-row>"
        << "A1=1800-01-01";
    // Trace: the first row, repeated twice, has two empty cells at A and B and two 7s at C and D;
    // the next 1000 rows are empty, so the last row is row 1003.
    QTest::newRow("value repeats are expanded, empty ones counted")
        << "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell table:number-columns-repeated=\"2\"/>"
           "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"float\" office:value=\"7\"/>"
           "</table:table-row><table:table-row table:number-rows-repeated=\"1000\"><table:table-cell "
           "table:number-columns-repeated=\"16384\"/></table:table-row><table:table-row><table:table-cell "
           "office:value-type=\"float\" office:value=\"1\"/></table:table-row>"
        << "C1=7|D1=7|C2=7|D2=7|A1003=1";
    // A1 spans two columns; the covered cell at B takes that place and its value 2 is dropped, so
    // the next cell lands in C.
    QTest::newRow("covered cells hold no value but take their place")
        << "<table:table-row><table:table-cell table:number-columns-spanned=\"2\" office:value-type=\"float\" "
           "office:value=\"1\"/><table:covered-table-cell office:value-type=\"float\" office:value=\"2\"/>"
           "<table:table-cell office:value-type=\"float\" office:value=\"3\"/></table:table-row>"
        << "A1=1|C1=3";
    // Here t, o and p stand for the table, office and text namespaces, while text is rebound to
    // another URI, so text:p paragraphs are not cell text: B1 keeps only "x", the cell holding
    // just "y" gives no entry and the covered cell takes D, leaving 2 at E1.
    QTest::newRow("names match by namespace, whatever the prefix")
        << "<table:table-row xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:p=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" xmlns:text=\"urn:elsewhere\">"
           "<t:table-cell o:value-type=\"float\" o:value=\"1\"><p:p>1</p:p></t:table-cell>"
           "<t:table-cell><p:p>x</p:p><text:p>not cell text</text:p></t:table-cell>"
           "<t:table-cell><text:p>y</text:p></t:table-cell><t:covered-table-cell/>"
           "<t:table-cell office:value-type=\"float\" office:value=\"2\"/></table:table-row>"
        << "A1=1|B1=x|E1=2";
    // White space between elements is dropped, but the heading keeps its own spaces, and the empty
    // trailing paragraph adds a final LF.
    QTest::newRow("paragraphs and headings joined by LF, white space between them left out")
        << "<table:table-row>\n <table:table-cell office:value-type=\"string\">\n  <text:p>one</text:p>\n"
           "  <text:h> two </text:h><text:p/>\n </table:table-cell>\n</table:table-row>"
        << "A1=one\n two \n";
    // Rows inside table-header-rows and table-row-group are numbered in document order with the
    // plain rows, giving A1 and A2.
    QTest::newRow("row groups and header rows are rows")
        << "<table:table-header-rows><table:table-row>" + p.arg("head") + "</table:table-row></table:table-header-rows>"
           "<table:table-row-group><table:table-row>" + p.arg("body") + "</table:table-row></table:table-row-group>"
        << "A1=head|A2=body";
}

// Reads the one-table document from memory under the name test.fods and compares sheet 0's
// description.
void TestOdsReader::cells() {
    QFETCH(QString, rows);
    QFETCH(QString, expected);
    auto reader = openWorkbookReaderFromMemory(oneTable(rows), "test.fods");
    QCOMPARE(describeSheet(*reader, 0), expected);
}

// Each row gives the children of a data style named N1, the family that picks its element,
// number:<family>-style, the value attributes of cell A1, and the text A1 must show.
void TestOdsReader::dataStyles_data() {
    QTest::addColumn<QString>("style");  // the data style's children; its name is N1
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("cell");   // the value attributes
    QTest::addColumn<QString>("shown");
    // %1 is decimal-places, %2 min-integer-digits, and %3 any extra attributes.
    const QString n = "<number:number number:decimal-places=\"%1\" number:min-integer-digits=\"%2\" %3/>";
    const QString v = "office:value-type=\"float\" office:value=\"%1\"";
    QTest::newRow("fixed decimals") << n.arg(2).arg(1).arg("") << "number" << v.arg(1234.5) << "1234.50";
    QTest::newRow("grouping") << n.arg(0).arg(1).arg("number:grouping=\"true\"") << "number" << v.arg(9876543) << "9,876,543";
    // Three decimal places but a minimum of one: 2.5 shows "2.5", not "2.500".
    QTest::newRow("optional decimals") << n.arg(3).arg(1).arg("number:min-decimal-places=\"1\"") << "number" << v.arg(2.5) << "2.5";
    QTest::newRow("leading zeros") << n.arg(0).arg(4).arg("") << "number" << v.arg(42) << "0042";
    // display-factor 1000 divides before rounding: 12345 / 1000 = 12.345, shown with one decimal
    // as 12.3.
    QTest::newRow("thousands scaled") << n.arg(1).arg(1).arg("number:display-factor=\"1000\"") << "number" << v.arg(12345) << "12.3";
    QTest::newRow("decimals not given show General") << "<number:number/>" << "number" << v.arg(0.125) << "0.125";
    // With seven integer digits, the embedded text at position 4 goes four digits from the right:
    // 5551234 becomes 555-1234.
    QTest::newRow("embedded text") << "<number:number number:decimal-places=\"0\" number:min-integer-digits=\"7\">"
                                      "<number:embedded-text number:position=\"4\">-</number:embedded-text></number:number>"
                                   << "number" << v.arg(5551234) << "555-1234";
    QTest::newRow("scientific") << "<number:scientific-number number:decimal-places=\"2\" number:min-integer-digits=\"1\" "
                                   "number:min-exponent-digits=\"2\"/>" << "number" << v.arg(12345) << "1.23E+04";
    // exponent-interval 3 keeps the exponent a multiple of three: 12345 is 12.345E+3, shown with
    // one decimal as 12.3E+3.
    QTest::newRow("engineering") << "<number:scientific-number number:decimal-places=\"1\" number:min-integer-digits=\"1\" "
                                    "number:exponent-interval=\"3\"/>" << "number" << v.arg(12345) << "12.3E+3";
    QTest::newRow("fraction") << "<number:fraction number:min-integer-digits=\"0\" number:min-numerator-digits=\"1\" "
                                 "number:min-denominator-digits=\"1\"/>" << "number" << v.arg(2.5) << "2 1/2";
    // The percentage family multiplies by 100: 0.1234 becomes 12.34, shown with one decimal and
    // the literal % as 12.3%.
    QTest::newRow("percentage") << n.arg(1).arg(1).arg("") + "<number:text>%</number:text>" << "percentage" << v.arg(0.1234) << "12.3%";
    QTest::newRow("currency symbol") << "<number:currency-symbol>€</number:currency-symbol><number:text> </number:text>" +
                                            n.arg(2).arg(1).arg("number:grouping=\"true\"")
                                     << "currency" << v.arg(1234.5) << "€ 1,234.50";
    // An empty currency-symbol element is expected to show "$", with the minus before the symbol
    // for -3.
    QTest::newRow("the locale's own symbol") << "<number:currency-symbol/>" + n.arg(2).arg(1).arg("")
                                             << "currency" << v.arg(-3) << "-$3.00";
    QTest::newRow("long date") << "<number:day-of-week number:style=\"long\"/><number:text>, </number:text>"
                                  "<number:month number:textual=\"true\" number:style=\"long\"/><number:text> </number:text>"
                                  "<number:day/><number:text>, </number:text><number:year number:style=\"long\"/>"
                               << "date" << "office:value-type=\"date\" office:date-value=\"2024-03-14\""
                               << "Thursday, March 14, 2024";
    QTest::newRow("short month name") << "<number:day number:style=\"long\"/><number:text>-</number:text>"
                                         "<number:month number:textual=\"true\"/><number:text>-</number:text><number:year/>"
                                      << "date" << "office:value-type=\"date\" office:date-value=\"2024-03-04\"" << "04-Mar-24";
    QTest::newRow("12-hour time") << "<number:hours/><number:text>:</number:text><number:minutes number:style=\"long\"/>"
                                     "<number:text> </number:text><number:am-pm/>"
                                  << "time" << "office:value-type=\"time\" office:time-value=\"PT18H05M\"" << "6:05 PM";
    // The " truncate=false" suffix adds number:truncate-on-overflow="false", so 36 hours stay 36
    // instead of wrapping past a day.
    QTest::newRow("hours past a day") << "<number:hours/><number:text>:</number:text><number:minutes number:style=\"long\"/>"
                                  << "time truncate=false" << "office:value-type=\"time\" office:time-value=\"PT36H30M\"" << "36:30";
    // 5.25 seconds with one decimal place shows as 05.3, after two-digit minutes.
    QTest::newRow("tenths of seconds") << "<number:minutes number:style=\"long\"/><number:text>:</number:text>"
                                          "<number:seconds number:style=\"long\" number:decimal-places=\"1\"/>"
                                       << "time" << "office:value-type=\"time\" office:time-value=\"PT1M5.25S\"" << "01:05.3";
    // A float 0 under a boolean style shows FALSE.
    QTest::newRow("boolean style") << "<number:boolean/>" << "boolean" << v.arg(0) << "FALSE";
    QTest::newRow("text style") << "<number:text>code </number:text><number:text-content/>" << "text"
                                << "office:value-type=\"string\" office:string-value=\"A7\"" << "code A7";
}

// Builds the styles from the row: a data style N1 of the family's element, and a cell style ce1
// naming it, which the single cell A1 uses.
void TestOdsReader::dataStyles() {
    QFETCH(QString, style);
    QFETCH(QString, family);
    QFETCH(QString, cell);
    QFETCH(QString, shown);
    // Only the time row carries the suffix; section(' ', 0, 0) below strips it, so "time
    // truncate=false" still gives number:time-style.
    const bool elapsed = family.endsWith(" truncate=false");
    const QString element = "number:" + family.section(' ', 0, 0) + "-style";
    const QString styles = "<" + element + " style:name=\"N1\"" + (elapsed ? " number:truncate-on-overflow=\"false\"" : "") +
                           ">" + style + "</" + element + ">"
                           "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>";
    const std::string doc = flatDocument("<table:table table:name=\"T\"><table:table-row><table:table-cell "
                                         "table:style-name=\"ce1\" " + cell + "/></table:table-row></table:table>",
                                         styles);
    auto reader = openWorkbookReaderFromMemory(doc, "test.fods");
    QCOMPARE(describeSheet(*reader, 0), "A1=" + shown);
}

// Formulas without a result in the file go to the formula engine, each written for its own cell.
void TestOdsReader::formulas_data() {
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("expected");  // "cell=value~formula@anchor" per cell, "~" alone for none
    // With no value in the file, the cell shows nothing and carries its formula, anchored at its
    // own cell A1.
    QTest::newRow("no value: computed, empty meanwhile")
        << "<table:table-row><table:table-cell table:formula=\"of:=[.B1]*2\"/></table:table-row>"
        << "A1=~of:=[.B1]*2@A1";
    // Both cells have a result in the file, the float 2 and the paragraph "2", so neither carries
    // a formula and each entry ends in "~" alone.
    QTest::newRow("a result in the file stands")
        << "<table:table-row><table:table-cell table:formula=\"of:=1+1\" office:value-type=\"float\" "
           "office:value=\"2\"/><table:table-cell table:formula=\"of:=[.A1]\"><text:p>2</text:p></table:table-cell>"
           "</table:table-row>"
        << "A1=2~|B1=2~";
    // Two rows by two columns of the same cell: the formula text stays [.C1] in each of the four
    // copies, while each anchor is the copy's own cell.
    QTest::newRow("each repeated copy is anchored at itself")
        << "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell table:formula=\"of:=[.C1]\" "
           "table:number-columns-repeated=\"2\"/></table:table-row>"
        << "A1=~of:=[.C1]@A1|B1=~of:=[.C1]@B1|A2=~of:=[.C1]@A2|B2=~of:=[.C1]@B2";
    // Spanning 2 columns and 3 rows from A1, the array's last cell is B3.
    QTest::newRow("matrix formula")
        << "<table:table-row><table:table-cell table:formula=\"of:=MMULT([.C1:.D2];[.C1:.D2])\" "
           "table:number-matrix-columns-spanned=\"2\" table:number-matrix-rows-spanned=\"3\"/></table:table-row>"
        << "A1=~of:=MMULT([.C1:.D2];[.C1:.D2])@A1[array to B3]";
}

// Builds one entry per shown cell in the order forEachShownCell gives them; every formula found
// must be in the OpenFormula dialect.
void TestOdsReader::formulas() {
    QFETCH(QString, rows);
    QFETCH(QString, expected);
    auto reader = openWorkbookReaderFromMemory(oneTable(rows), "test.fods");
    QStringList cells;
    forEachShownCell(*reader, 0, [&](std::uint32_t row, const Cell& cell, const QString& shown) {
        QString entry = cellName(row, cell.column) + "=" + shown + "~";
        if (const auto& f = cell.formula) {
            QCOMPARE(f->dialect, FormulaSource::Dialect::OpenFormula);
            entry += QString::fromStdString(f->text) + "@" + cellName(f->anchorRow, f->anchorColumn);
            if (f->array) entry += "[array to " + cellName(f->arrayLastRow, f->arrayLastColumn) + "]";
        }
        cells << entry;
    });
    QCOMPARE(cells.join('|'), expected);
}

// Twice is declared inside table One, so it carries sheet index 0; Block is declared at document
// level, carries no sheet, and its formula is the range address inside brackets.
void TestOdsReader::namedExpressions() {
    const QString body =
        "<table:table table:name=\"One\"><table:named-expressions><table:named-expression table:name=\"Twice\" "
        "table:expression=\"of:=[.A1]*2\"/></table:named-expressions></table:table><table:table table:name=\"Two\"/>"
        "<table:named-expressions><table:named-range table:name=\"Block\" "
        "table:cell-range-address=\"$Two.$A$1:.$B$2\"/></table:named-expressions>";
    auto reader = openWorkbookReaderFromMemory(flatDocument(body), "test.fods");
    QStringList names;
    for (const DefinedName& n : reader->definedNames()) {
        QCOMPARE(n.dialect, FormulaSource::Dialect::OpenFormula);
        names << QString::fromStdString(n.name + "=" + n.formula + (n.sheet ? "@" + std::to_string(*n.sheet) : ""));
    }
    QCOMPARE(names.join('|'), QString("Twice=of:=[.A1]*2@0|Block=[$Two.$A$1:.$B$2]"));
}

// Trace, with N1 showing parentheses and mapping values >= 0 to N1P0: row 1 holds -2 three times,
// giving (2.0) in A and B through ce1's parent base, and a date in C; in row 2, A2 maps to 2.0,
// while B2's own style Default overrides the column and shows General "2".
void TestOdsReader::sheets() {
    // Maps pick the sections, a column's default style applies to cells without their own, a
    // table style hides a table, and the null date moves the dates.
    const QString styles =
        "<number:number-style style:name=\"N1P0\"><number:number number:decimal-places=\"1\" number:min-integer-digits=\"1\"/>"
        "</number:number-style><number:number-style style:name=\"N1\"><number:text>(</number:text><number:number "
        "number:decimal-places=\"1\" number:min-integer-digits=\"1\"/><number:text>)</number:text><style:map "
        "style:condition=\"value()&gt;=0\" style:apply-style-name=\"N1P0\"/></number:number-style>"
        "<style:style style:name=\"base\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:parent-style-name=\"base\"/>"
        "<number:date-style style:name=\"N2\"><number:year number:style=\"long\"/><number:text>-</number:text>"
        "<number:month number:style=\"long\"/></number:date-style>"
        "<style:style style:name=\"ce2\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
        "<style:style style:name=\"ta2\" style:family=\"table\"><style:table-properties table:display=\"false\"/>"
        "</style:style>";
    // The null date 1904-01-01 switches the workbook to the 1904 date system, checked below
    // through dateSystem().
    const QString body =
        "<table:calculation-settings><table:null-date table:date-value=\"1904-01-01\"/></table:calculation-settings>"
        "<table:table table:name=\"Shown\"><table:table-column table:default-cell-style-name=\"ce1\" "
        "table:number-columns-repeated=\"2\"/><table:table-column table:default-cell-style-name=\"ce2\"/>"
        "<table:table-row><table:table-cell table:number-columns-repeated=\"3\" office:value-type=\"float\" "
        "office:value=\"-2\"/></table:table-row><table:table-row><table:table-cell office:value-type=\"float\" "
        "office:value=\"2\"/><table:table-cell table:style-name=\"Default\" office:value-type=\"float\" "
        "office:value=\"2\"/><table:table-cell office:value-type=\"date\" office:date-value=\"2024-03-14\"/>"
        "</table:table-row></table:table><table:table table:name=\"Hidden\" table:style-name=\"ta2\"/>";
    auto reader = openWorkbookReaderFromMemory(flatDocument(body, styles), "test.fods");
    // Both tables are sheets, in document order; only ta2's display="false" makes the second one
    // hidden.
    QCOMPARE(reader->sheets().size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(reader->sheets()[0].name), QString("Shown"));
    QCOMPARE(reader->sheets()[0].visibility, SheetVisibility::Visible);
    QCOMPARE(QString::fromStdString(reader->sheets()[1].name), QString("Hidden"));
    QCOMPARE(reader->sheets()[1].visibility, SheetVisibility::Hidden);
    QCOMPARE(reader->dateSystem(), DateSystem::Date1904);
    // A negative date in the 1904 system shows a minus and the date of its absolute value.
    QCOMPARE(describeSheet(*reader, 0), QString("A1=(2.0)|B1=(2.0)|C1=-1904-01|A2=2.0|B2=2|C2=2024-03"));
    // The hidden sheet has no rows, so its description is empty.
    QCOMPARE(describeSheet(*reader, 1), QString());
}

// Each row names a committed package, the error type name expected and the first part of its
// message.
void TestOdsReader::failures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");  // the start of the message
    // The kinds of refusal are rows of the reader conformance suite; these check whole messages.
    QTest::newRow("a value past the last row") << "beyond_last_row.ods" << "LimitExceeded" << "The sheet has values beyond its last row, 1048576 (content.xml, sheet \"Sheet1\", cell A1048577)";
    QTest::newRow("a value past column XFD") << "beyond_last_column.ods" << "LimitExceeded" << "The sheet has values beyond its last column, XFD (content.xml, sheet \"Sheet1\", cell XFE1)";
    QTest::newRow("a number with a decimal comma") << "bad_number.ods" << "CorruptWorkbook" << "The number \"12,5\" is invalid (content.xml, sheet \"Sheet1\", cell A1)";
    QTest::newRow("encrypted") << "encrypted.ods" << "PasswordProtected" << "The workbook is password-protected (";
}

// Opening must throw; reaching QFAIL means a workbook that should be refused was opened.
void TestOdsReader::failures() {
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    try {
        auto reader = openWorkbookReader(fixtureFile("ods/" + file));
        QFAIL("the workbook opened");
    } catch (const EngineError& e) {
        // The type name and the message prefix are both checked, so a wrong type with the right
        // text still fails.
        QCOMPARE(errorTypeName(e), kind);
        const QString what = QString::fromStdString(e.what());
        QVERIFY2(what.startsWith(message), qPrintable(what));
    }
}

// The wall-clock bound checks that empty repeats are not walked cell by cell; sheet 0 stays empty
// and sheet 1 holds only A1=7.
void TestOdsReader::emptyRepeatsCostNothing() {
    // Two thousand rows of a million repeated rows of 16384 empty cells each.
    const auto start = std::chrono::steady_clock::now();
    auto reader = openWorkbookReader(fixtureFile("ods/empty_repeats.ods"));
    QCOMPARE(describeSheet(*reader, 0), QString());
    QCOMPARE(describeSheet(*reader, 1), QString("A1=7"));
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(10));
}

void TestOdsReader::largeSheetSpillsAndReplays() {
    // Enough rows for the journal to leave memory; every read gives all of them, in order.
    QString rows;
    // Each row carries a text of about a hundred characters, so 80000 rows reach several MiB of
    // journal.
    const int count = 80000;
    for (int i = 0; i < count; ++i)
        rows += QString("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>row %1 of a text "
                        "long enough to fill a few MiB"
                        "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"%1\"/>"
                        "</table:table-row>").arg(i);
    auto reader = openWorkbookReaderFromMemory(oneTable(rows), "big.fods");
    // rows.size() counts UTF-16 characters: more than 8 << 20, that is 8388608 of them.
    QVERIFY(rows.size() > (8 << 20));  // well past the 1 MiB the journal keeps in memory
    // Summarizing twice checks the sheet can be replayed again after one full read, with all
    // 160000 cells in ascending order and row 80000 ending at B80000=79999.
    for (int pass = 0; pass < 2; ++pass) {
        const SheetSummary s = summarize(*reader, 0);
        QCOMPARE(s.rows, count);
        QCOMPARE(s.cells, 2 * count);
        QCOMPARE(s.last, QString("B80000=79999"));
        QVERIFY(s.ascending);
    }
}

// Runs the test slots without creating a Qt application object.
QTEST_APPLESS_MAIN(TestOdsReader)
#include "ods_reader_test.moc"
