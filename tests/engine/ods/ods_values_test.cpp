// The value grammars of OpenDocument cells: numbers, date values, durations, the null date.

#include "engine/core/text_scan.h"
#include "engine/ods/ods_values.h"

#include <QtTest>

#include <optional>

using namespace carrowind::engine;
using namespace carrowind::engine::ods;

Q_DECLARE_METATYPE(std::optional<double>)

namespace {
const std::optional<double> kInvalid;
std::optional<double> some(double v) { return v; }
}  // namespace

class TestOdsValues : public QObject {
    Q_OBJECT
private slots:
    void number_data();
    void number() { check([](std::string_view s) { return parseNumber(s); }); }
    void dateValue_data();
    void dateValue();
    void duration_data();
    void duration() { check([](std::string_view s) { return parseDuration(s); }); }
    void nullDate_data();
    void nullDate();

private:
    template <class Parse>
    void check(Parse parse) {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, expected);
        const std::optional<double> got = parse(text.toStdString());
        QCOMPARE(got.has_value(), expected.has_value());
        if (expected) QCOMPARE(*got, *expected);
    }
};

void TestOdsValues::number_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("expected");
    QTest::newRow("plain") << "1234.5" << some(1234.5);
    QTest::newRow("three-digit exponent as LibreOffice writes it") << "1E+020" << some(1e20);
    QTest::newRow("leading plus") << "+5" << some(5);
    QTest::newRow("surrounding white space") << " 42\n" << some(42);
    QTest::newRow("underflow reads as zero") << "1e-400" << some(0);
    QTest::newRow("overflow is no number") << "1e400" << kInvalid;
    QTest::newRow("infinity") << "INF" << kInvalid;
    QTest::newRow("not a number") << "NaN" << kInvalid;
    QTest::newRow("two signs") << "+-5" << kInvalid;
    QTest::newRow("trailing junk") << "12abc" << kInvalid;
    QTest::newRow("empty") << "" << kInvalid;
}

void TestOdsValues::dateValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<std::optional<double>>("expected");
    QTest::newRow("a date") << "2024-03-14" << false << some(45365);
    QTest::newRow("date and time") << "2024-03-14T18:00:00" << false << some(45365.75);
    QTest::newRow("fractional seconds") << "2024-03-14T00:00:43.2" << false << some(45365.0005);
    QTest::newRow("zone suffix is ignored") << "2024-03-14T12:00:00Z" << false << some(45365.5);
    QTest::newRow("first day after the phantom leap day") << "1900-03-01" << false << some(61);
    QTest::newRow("last day before it") << "1900-02-28" << false << some(59);
    QTest::newRow("first day of 1900") << "1900-01-01" << false << some(1);
    QTest::newRow("day zero") << "1899-12-31" << false << some(0);
    QTest::newRow("before the 1900 system") << "1899-12-30" << false << kInvalid;
    QTest::newRow("1904 system's first day") << "1904-01-01" << true << some(0);
    QTest::newRow("1904 system") << "2024-03-14" << true << some(43903);
    QTest::newRow("before the 1904 system") << "1903-12-31" << true << kInvalid;
    QTest::newRow("five-digit year") << "10000-01-01" << false << some(2958466);
    QTest::newRow("negative year") << "-0001-01-01" << false << kInvalid;
    QTest::newRow("29 February of a common year") << "2023-02-29" << false << kInvalid;
    QTest::newRow("month 13") << "2024-13-01" << false << kInvalid;
    QTest::newRow("no separators") << "20240314" << false << kInvalid;
    QTest::newRow("hour 25") << "2024-03-14T25:00:00" << false << kInvalid;
    QTest::newRow("space for T") << "2024-03-14 12:00:00" << false << kInvalid;
    QTest::newRow("trailing junk") << "2024-03-14x" << false << kInvalid;
}

void TestOdsValues::dateValue() {
    QFETCH(bool, date1904);
    check([&](std::string_view s) { return parseDateValue(s, date1904 ? DateSystem::Date1904 : DateSystem::Date1900); });
}

void TestOdsValues::duration_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("expected");
    QTest::newRow("as LibreOffice writes a time") << "PT18H00M00S" << some(0.75);
    QTest::newRow("past a day") << "PT36H" << some(1.5);
    QTest::newRow("days and hours") << "P1DT12H" << some(1.5);
    QTest::newRow("negative") << "-PT6H" << some(-0.25);
    QTest::newRow("fractional seconds") << "PT0H0M4.32S" << some(0.00005);
    QTest::newRow("minutes only") << "PT90M" << some(0.0625);
    QTest::newRow("years have no fixed length") << "P1Y" << kInvalid;
    QTest::newRow("months neither") << "P1M" << kInvalid;
    QTest::newRow("fields out of order") << "PT1M1H" << kInvalid;
    QTest::newRow("a field twice") << "PT1H1H" << kInvalid;
    QTest::newRow("T without fields") << "PT" << kInvalid;
    QTest::newRow("no fields") << "P" << kInvalid;
    QTest::newRow("clock notation") << "18:00:00" << kInvalid;
}

void TestOdsValues::nullDate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("system");  // -1 invalid, 1900, 1904, else a plain count from the null date
    QTest::newRow("the default") << "1899-12-30" << 1900;
    QTest::newRow("1904") << "1904-01-01" << 1904;
    QTest::newRow("another day counts plainly from it") << "1899-12-31" << 0;
    QTest::newRow("with a time") << "1904-01-01T00:00:00" << -1;
    QTest::newRow("garbage") << "soon" << -1;
}

void TestOdsValues::nullDate() {
    QFETCH(QString, text);
    QFETCH(int, system);
    const auto parsed = parseNullDate(text.toStdString());
    QCOMPARE(parsed.has_value(), system != -1);
    if (!parsed) return;
    const DateSystem dates = dateSystemFor(*parsed);
    QCOMPARE(dates == DateSystem::Date1904 ? 1904 : dates == DateSystem::Date1900 ? 1900 : 0, system);
    if (system == 0) {
        // Serial 0 is the null date itself, and no phantom 29 February shifts the days.
        QCOMPARE(parseDateValue(text.toStdString(), dates), some(0));
        QCOMPARE(parseDateValue("1900-03-01", dates), some(60));
    }
}

QTEST_APPLESS_MAIN(TestOdsValues)
#include "ods_values_test.moc"
