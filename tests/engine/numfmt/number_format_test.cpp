// Displayed text of cell values under number format codes, driven by the tables in data/.
//
// Table rows: intent <TAB> format code <TAB> value <TAB> expected [<TAB> 1904]
//   value: "text" is a text cell, TRUE/FALSE a boolean, #NAME? style an error, anything else a number.
//   expected: a middle dot (·) stands for a space, so padding stays visible and survives editors;
//   "#*255" stands for a run of 255 "#".
//   The optional fifth column selects the 1904 date system.
// Lines starting with # are comments.

#include "engine/numfmt/builtin_formats.h"
#include "engine/numfmt/decimal.h"
#include "engine/numfmt/number_format.h"

#include <QFile>
#include <QTest>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

using namespace carrowind::engine;

Q_DECLARE_METATYPE(carrowind::engine::CellValue)
Q_DECLARE_METATYPE(carrowind::engine::DateSystem)

namespace {

QString visibleSpaces(QString s) { return s.replace(QChar(0x00B7), QLatin1Char(' ')); }

QString expectedText(const QString& field) {
    if (field.startsWith(QLatin1String("#*"))) return QString(field.mid(2).toInt(), QLatin1Char('#'));
    return visibleSpaces(field);
}

CellValue parseValue(const QString& field) {
    if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
        return Text{visibleSpaces(field.mid(1, field.size() - 2)).toStdString()};
    if (field == QLatin1String("TRUE")) return Boolean{true};
    if (field == QLatin1String("FALSE")) return Boolean{false};
    const QByteArray bytes = field.toLatin1();
    double v = 0;
    const auto r = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), v);
    if (r.ec == std::errc() && r.ptr == bytes.constData() + bytes.size()) return Number{v};
    if (field.startsWith(QLatin1Char('#'))) return Error{field.toStdString()};
    qFatal("unreadable value in table: %s", bytes.constData());
}

void loadTable(const char* name) {
    QTest::addColumn<QString>("code");
    QTest::addColumn<CellValue>("value");
    QTest::addColumn<DateSystem>("dates");
    QTest::addColumn<QString>("expected");
    QFile file(QStringLiteral(NUMFMT_TABLES "/") + QLatin1String(name));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        QString line = QString::fromUtf8(file.readLine());
        if (line.endsWith(QLatin1Char('\n'))) line.chop(1);
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 4 || f.size() > 5)
            qFatal("%s:%d: expected 4 or 5 tab-separated fields", name, lineNumber);
        const DateSystem dates = f.size() == 5 && f[4] == QLatin1String("1904") ? DateSystem::Date1904
                                                                                : DateSystem::Date1900;
        const QByteArray rowName = QStringLiteral("%1 (line %2)").arg(f[0]).arg(lineNumber).toUtf8();
        QTest::newRow(rowName.constData()) << f[1] << parseValue(f[2]) << dates << expectedText(f[3]);
    }
}

void checkRow() {
    QFETCH(QString, code);
    QFETCH(CellValue, value);
    QFETCH(DateSystem, dates);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(displayText(value, code.toStdString(), dates)), expected);
}

}  // namespace

class NumberFormatTest : public QObject {
    Q_OBJECT
private slots:
    void general_data() { loadTable("general.tsv"); }
    void general() { checkRow(); }
    void numbers_data() { loadTable("numbers.tsv"); }
    void numbers() { checkRow(); }
    void sectionsAndConditions_data() { loadTable("sections_conditions.tsv"); }
    void sectionsAndConditions() { checkRow(); }
    void scientific_data() { loadTable("scientific.tsv"); }
    void scientific() { checkRow(); }
    void fractions_data() { loadTable("fractions.tsv"); }
    void fractions() { checkRow(); }
    void datesAndTimes_data() { loadTable("dates_times.tsv"); }
    void datesAndTimes() { checkRow(); }
    void textAndLiterals_data() { loadTable("text_literals.tsv"); }
    void textAndLiterals() { checkRow(); }
    void numerals_data() { loadTable("numerals.tsv"); }
    void numerals() { checkRow(); }
    void rounding_data() { loadTable("rounding.tsv"); }
    void rounding() { checkRow(); }
    void invalidCodes_data() { loadTable("invalid.tsv"); }
    void invalidCodes() { checkRow(); }

    // Built-in formats a workbook names by id alone; expected texts are Excel's own CSV output.
    void builtinFormats_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("37 pads for the parenthesis") << 37 << 1234567.89 << "1,234,568 ";
        QTest::newRow("38 pads for the parenthesis") << 38 << 1234567.89 << "1,234,568 ";
        QTest::newRow("39 pads for the parenthesis") << 39 << 1234567.89 << "1,234,567.89 ";
        QTest::newRow("40 pads for the parenthesis") << 40 << 1234567.89 << "1,234,567.89 ";
        QTest::newRow("39 small value") << 39 << 45.21 << "45.21 ";
    }
    void builtinFormats() {
        QFETCH(int, id);
        QFETCH(double, value);
        QFETCH(QString, expected);
        const char* code = builtinNumberFormat(static_cast<std::uint32_t>(id));
        QVERIFY(code);
        QCOMPARE(QString::fromStdString(displayText(Number{value}, code)), expected);
    }

    // The CSV writer keeps one cache per sheet and holds on to what get() returns.
    void cacheCompilesEachCodeOnce() {
        FormatCache cache;
        const CompiledFormat& money = cache.get("#,##0.00");
        const CompiledFormat& date = cache.get("m/d/yyyy");
        for (int i = 0; i < 100; ++i) cache.get("code " + std::to_string(i) + " 0");
        QCOMPARE(&cache.get(std::string("#,##0.00")), &money);
        QCOMPARE(&cache.get("m/d/yyyy"), &date);
        QVERIFY(&money != &date);
        std::string out;
        appendDisplayText(out, Number{1234.5}, money, DateSystem::Date1900);
        QCOMPARE(out, std::string("1,234.50"));
    }

    // The writer reuses one field buffer; rendering must append, never replace.
    void appendKeepsWhatIsThere() {
        FormatCache cache;
        std::string out = "x=";
        appendDisplayText(out, Number{0.25}, cache.get("0%"), DateSystem::Date1900);
        appendDisplayText(out, Text{"t"}, cache.get("\"<\"@\">\""), DateSystem::Date1900);
        QCOMPARE(out, std::string("x=25%<t>"));
    }

    // Every rendering starts from a value's 15 significant digits; the quick ways to them (whole
    // numbers, short shortest forms) must agree with correct rounding for any double.
    void fifteenDigitsAsCorrectlyRounded() {
        std::mt19937_64 random(20261208);
        auto check = [](double v) {
            char buf[32];
            const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14).ptr;
            const numfmt::Significant s = numfmt::significantDigits(v);
            const std::string got = std::string(1, s.d[0]) + "." + std::string(s.d.data() + 1, 14) + "e" +
                                    (s.exponent < 0 ? "-" : "+") + (std::abs(s.exponent) < 10 ? "0" : "") +
                                    std::to_string(std::abs(s.exponent));
            return got == std::string(buf, end) ? std::string() : got + " for " + std::string(buf, end);
        };
        // The edges of each decade, where the place of the first digit is easy to get wrong.
        for (double p = 1e-9; p < 1e17; p *= 10) {
            for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), p * (1 - 4e-16), p * (1 - 6e-16),
                             p * 0.99999999999999951, p * 0.9999999999999996}) {
                const std::string problem = check(v);
                QVERIFY2(problem.empty(), problem.c_str());
            }
        }
        for (int i = 0; i < 200000; ++i) {
            const double cents = static_cast<double>(random() % 100000000) / 100;  // short decimals
            const double whole = static_cast<double>(random() % 2000000000000000ull);
            double any;
            const std::uint64_t bits = random() & 0x7FEFFFFFFFFFFFFFull;  // finite, positive
            std::memcpy(&any, &bits, sizeof any);
            const double fewDecimals = static_cast<double>(random() % 1000000000) / std::pow(10.0, random() % 10);
            for (double v : {cents, whole, any, cents * 1.1, fewDecimals, fewDecimals / 1e4}) {
                if (v == 0) continue;
                const std::string problem = check(v);
                QVERIFY2(problem.empty(), problem.c_str());
            }
        }
    }

    // Codes come from untrusted files: any byte soup must render something and never crash.
    void arbitraryCodesNeverCrash() {
        static const char kAlphabet[] = "0#?.,;%E+-/@\"\\_*[]<>=$hmsdyAMP/ Generalgb:123456789\xc3\xa9";
        std::mt19937 random(20240611);
        std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
        std::uniform_int_distribution<int> length(0, 24);
        const double values[] = {0, 1, -1, 0.5, -1234.5678, 1e300, -1e-300, 2958465.99999, 45000.75};
        FormatCache cache;
        for (int round = 0; round < 20000; ++round) {
            std::string code;
            for (int n = length(random); n > 0; --n) code += kAlphabet[pick(random)];
            const CompiledFormat& format = cache.get(code);
            for (double v : values) {
                std::string out;
                appendDisplayText(out, Number{v}, format, DateSystem::Date1900);
                QVERIFY2(out.size() < 4096, code.c_str());
            }
            std::string out;
            appendDisplayText(out, Text{"abc"}, format, DateSystem::Date1904);
        }
    }
};

QTEST_APPLESS_MAIN(NumberFormatTest)
#include "number_format_test.moc"
