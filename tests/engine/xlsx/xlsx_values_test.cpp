// The text grammars inside worksheet cells: references, numbers, ISO dates, string escapes.

#include "engine/core/text_scan.h"
#include "engine/xlsx/xlsx_values.h"

#include <QtTest>

#include <charconv>
#include <cmath>
#include <random>

using namespace carrowind::engine;
using namespace carrowind::engine::xlsx;

class TestXlsxValues : public QObject {
    Q_OBJECT
private slots:
    void cellReference_data();
    void cellReference();
    void index_data();
    void index();
    void number_data();
    void number();
    void plainDecimalsAsTheGeneralParser();
    void isoDate_data();
    void isoDate();
    void xstringEscapes_data();
    void xstringEscapes();
};

// Rows and columns come back counted from zero. "AB12" gives row 11 and column 27: A counts as 1
// and B as 2, so AB is 1×26+2 = 28 one-based, 27 zero-based.
void TestXlsxValues::cellReference_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");  // 0 ok, 1 malformed, 2 out of range
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("first cell") << "A1" << 0 << 0 << 0;
    QTest::newRow("two letters") << "AB12" << 0 << 11 << 27;
    QTest::newRow("Z to AA carry") << "AA1" << 0 << 0 << 26;
    QTest::newRow("lower-case letters") << "ab12" << 0 << 11 << 27;
    // '[' is the byte right after 'Z' in ASCII. It must be refused as malformed rather than read
    // as a 27th letter.
    QTest::newRow("letter after Z in ASCII") << "[1" << 1 << 0 << 0;
    // XFD is 24×676 + 6×26 + 4 = 16384 one-based, so 16383 zero-based, the last column accepted.
    QTest::newRow("last cell of a sheet") << "XFD1048576" << 0 << 1048575 << 16383;
    // XFE is 16385, one past the last column. That is out of range (status 2) rather than
    // malformed, and the same holds for row 1048577.
    QTest::newRow("column past XFD") << "XFE1" << 2 << 0 << 0;
    QTest::newRow("row past the last") << "A1048577" << 2 << 0 << 0;
    // These parts are far too long for any integer type. They must report out of range instead of
    // wrapping round to a small number that would pass as valid.
    QTest::newRow("very long row number does not wrap") << "A99999999999999999999" << 2 << 0 << 0;
    QTest::newRow("very long column does not wrap") << "AAAAAAAAAAAAAAA1" << 2 << 0 << 0;
    // Rows are counted from one in the text, so row 0 is malformed, not out of range.
    QTest::newRow("row zero") << "A0" << 1 << 0 << 0;
    QTest::newRow("no row") << "AB" << 1 << 0 << 0;
    QTest::newRow("no column") << "12" << 1 << 0 << 0;
    // Absolute markers belong to formula references; a cell's own reference with $ is malformed.
    QTest::newRow("absolute marker") << "$A$1" << 1 << 0 << 0;
    QTest::newRow("trailing junk") << "A1x" << 1 << 0 << 0;
    QTest::newRow("empty") << "" << 1 << 0 << 0;
}

void TestXlsxValues::cellReference() {
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(int, row);
    QFETCH(int, column);
    CellReference ref;
    const std::string s = text.toStdString();
    // The status enum is compared by its integer value: 0 ok, 1 malformed, 2 out of range, as the
    // column comment says.
    QCOMPARE(static_cast<int>(parseCellReference(s, ref)), status);
    if (status == 0) {
        QCOMPARE(static_cast<int>(ref.row), row);
        QCOMPARE(static_cast<int>(ref.column), column);
    }
}

// parseIndex takes bare decimal digits only, leading zeros allowed, up to 4294967295 (2^32 − 1).
// Signs, white space and empty text give no value.
void TestXlsxValues::index_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");
    QTest::newRow("zero") << "0" << true << qint64{0};
    QTest::newRow("leading zeros") << "007" << true << qint64{7};
    QTest::newRow("largest") << "4294967295" << true << qint64{4294967295};
    QTest::newRow("one past the largest") << "4294967296" << false << qint64{0};
    // 184467440737095516170 is (2^64 + 1) × 10. Digit accumulation that wraps at 64 bits would
    // land on 10, a valid index, so this must be refused.
    QTest::newRow("long enough to wrap 64 bits") << "184467440737095516170" << false << qint64{0};
    QTest::newRow("sign") << "+1" << false << qint64{0};
    QTest::newRow("white space") << "1 " << false << qint64{0};
    QTest::newRow("empty") << "" << false << qint64{0};
}

void TestXlsxValues::index() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    const auto parsed = parseIndex(text.toStdString());
    QCOMPARE(parsed.has_value(), valid);
    if (valid) QCOMPARE(qint64{*parsed}, value);
}

// parseNumber accepts surrounding white space and a leading plus. It refuses results that are not
// finite (overflow, NaN, infinity) and hexadecimal, but lets an underflow round to zero.
void TestXlsxValues::number_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << "42" << true << 42.0;
    QTest::newRow("negative fraction") << "-0.125" << true << -0.125;
    QTest::newRow("exponent") << "1.5E-3" << true << 0.0015;
    QTest::newRow("leading plus") << "+7" << true << 7.0;
    QTest::newRow("surrounding white space") << " 3 \n" << true << 3.0;
    QTest::newRow("largest double") << "1.7976931348623157E308" << true << 1.7976931348623157E308;
    QTest::newRow("underflow rounds to zero") << "1E-400" << true << 0.0;
    // Underflow is accepted only when the whole text is a number; trailing garbage is still
    // refused.
    QTest::newRow("underflow with trailing garbage") << "1E-400x" << false << 0.0;
    QTest::newRow("overflow") << "1E400" << false << 0.0;
    QTest::newRow("not a number") << "NaN" << false << 0.0;
    QTest::newRow("infinity") << "INF" << false << 0.0;
    QTest::newRow("trailing garbage") << "12abc" << false << 0.0;
    // Each of these puts a single non-digit among bytes that are otherwise digits. ':' is 0x3A,
    // one past '9', and 0xC3 lies past ASCII, so a digit test that checks only one end of the
    // range would let them through.
    QTest::newRow("letter among eight digits") << "1234a678.5" << false << 0.0;
    // The literal is split after "\xA9" so that the escape does not take in the following '7' as
    // another hex digit.
    QTest::newRow("byte past ASCII among eight digits") << "0.12345\xC3\xA9" "7" << false << 0.0;
    QTest::newRow("colon, the byte after 9, among eight digits") << "1234:678" << false << 0.0;
    QTest::newRow("hexadecimal") << "0x10" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("two signs") << "+-1" << false << 0.0;
}

void TestXlsxValues::number() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    const auto parsed = parseNumber(text.toStdString());
    QCOMPARE(parsed.has_value(), valid);
    if (valid) QCOMPARE(*parsed, value);
}

// Plain decimals up to 2^53 take a path of their own; it must round exactly as the general one
// does, on both sides of that bound and with leading zeros (which it does not count).
void TestXlsxValues::plainDecimalsAsTheGeneralParser() {
    // The fixed seed makes every run draw the same texts, so a failing text printed by QVERIFY2
    // can be reproduced.
    std::mt19937_64 random(20261208);
    for (int i = 0; i < 200000; ++i) {
        // From 1 to 21 digits, so values fall both below and above 2^53 (a 16-digit number).
        const int digits = 1 + static_cast<int>(random() % 21);
        // One text in three starts with a run of zeros. The run is always shorter than the digit
        // count, so at least one drawn digit remains.
        const int zeros = random() % 3 == 0 ? static_cast<int>(random() % static_cast<unsigned>(digits)) : 0;
        std::string text = random() % 4 == 0 ? "-" : "";
        // A point is written only before digit 1 to digits−1. Drawing 0 or `digits` gives an
        // integer, so the text never begins or ends with '.'. For 3 digits and point 1 the text is
        // "d.dd".
        const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0) text += '.';
            text += d < zeros ? '0' : static_cast<char>('0' + random() % 10);
        }
        double expected = 0;
        // std::from_chars gives the reference result; every generated text is a plain decimal it
        // can parse.
        std::from_chars(text.data(), text.data() + text.size(), expected);
        const auto parsed = parseNumber(text);
        // The signs are compared separately because -0.0 == 0.0. A text like "-0.00" must give
        // negative zero, as from_chars does.
        QVERIFY2(parsed && std::signbit(*parsed) == std::signbit(expected) && *parsed == expected, text.c_str());
    }
}

// Serials count whole days and add the time as a fraction of a day. The 1900 system counts its
// phantom leap day, so dates after it are one higher than a plain count. The 1904 system starts at
// 0.
void TestXlsxValues::isoDate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("serial");
    QTest::newRow("1900: first day") << "1900-01-01" << false << true << 1.0;
    QTest::newRow("1900: day before the phantom leap day") << "1900-02-28" << false << true << 59.0;
    QTest::newRow("1900: first day after it") << "1900-03-01" << false << true << 61.0;
    QTest::newRow("1900: modern date") << "2024-01-15" << false << true << 45306.0;
    QTest::newRow("1900: date and time") << "2024-01-15T06:00:00" << false << true << 45306.25;
    // Half a second is 0.5 / 86400 of a day.
    QTest::newRow("1900: fractional seconds") << "2024-01-15T00:00:00.5" << false << true << 45306.0 + 0.5 / 86400;
    // The +02:00 suffix is dropped, not applied: 12:00 stays 0.5 of the day.
    QTest::newRow("1900: zone suffix ignored") << "2024-01-15T12:00:00+02:00" << false << true << 45306.5;
    QTest::newRow("1900: real leap day") << "2000-02-29" << false << true << 36585.0;
    // A time without a date gives only the day fraction: 18:00 is 18/24 = 0.75.
    QTest::newRow("time alone") << "18:00:00" << false << true << 0.75;
    QTest::newRow("time alone with a T") << "T06:00" << false << true << 0.25;
    QTest::newRow("1904: first day") << "1904-01-01" << true << true << 0.0;
    QTest::newRow("1904: modern date") << "2024-01-15" << true << true << 43844.0;
    // Dates before each system's first day are refused rather than given a zero or negative
    // serial.
    QTest::newRow("1900: before the first day") << "1899-12-30" << false << false << 0.0;
    QTest::newRow("1904: before the first day") << "1903-12-31" << true << false << 0.0;
    // 2023 is not a leap year, so the calendar check must refuse February 29 there. 2000 is one,
    // and its leap day is accepted above.
    QTest::newRow("no such day") << "2023-02-29" << false << false << 0.0;
    QTest::newRow("no such month") << "2023-13-01" << false << false << 0.0;
    QTest::newRow("no such hour") << "2023-01-01T25:00:00" << false << false << 0.0;
    QTest::newRow("garbage after the date") << "2023-01-01x" << false << false << 0.0;
    QTest::newRow("not a date") << "yesterday" << false << false << 0.0;
}

void TestXlsxValues::isoDate() {
    QFETCH(QString, text);
    QFETCH(bool, date1904);
    QFETCH(bool, valid);
    QFETCH(double, serial);
    const auto parsed = parseIsoDateTime(text.toStdString(), date1904 ? DateSystem::Date1904 : DateSystem::Date1900);
    QCOMPARE(parsed.has_value(), valid);
    if (valid) QCOMPARE(*parsed, serial);
}

// Stored text may escape a character as _xHHHH_ with exactly four hex digits. The code point
// becomes UTF-8, and anything not in that form stays as written.
void TestXlsxValues::xstringEscapes_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("value");
    QTest::newRow("control character") << "a_x000D_b" << "a\rb";
    // _x005F_ stands for '_' itself. The text after it is not rescanned, so "_x005F_x000D_" gives
    // the literal "_x000D_" and not a carriage return.
    QTest::newRow("escaped underscore keeps the literal text") << "_x005F_x000D_" << "_x000D_";
    QTest::newRow("lower-case hex digits") << "_x00e9_" << QString::fromUtf8("\u00e9");
    // U+6771 needs three bytes in UTF-8, so the decoded text grows past one byte while being
    // edited in place.
    QTest::newRow("three-byte character") << "_x6771_" << QString::fromUtf8("\u6771");
    QTest::newRow("not hex stays") << "_xZZZZ_" << "_xZZZZ_";
    QTest::newRow("too short stays") << "_x41_" << "_x41_";
    // Two escapes back to back share no underscore, so each one is found on its own.
    QTest::newRow("several in a row") << "_x0041__x0042_" << "AB";
    QTest::newRow("plain text untouched") << "snake_case x" << "snake_case x";
}

void TestXlsxValues::xstringEscapes() {
    QFETCH(QString, stored);
    QFETCH(QString, value);
    std::string text = stored.toStdString();
    // unescapeXString rewrites the string in place.
    unescapeXString(text);
    QCOMPARE(QString::fromStdString(text), value);
}

QTEST_GUILESS_MAIN(TestXlsxValues)
#include "xlsx_values_test.moc"
