#include "engine/numfmt/render.h"

#include "engine/core/serial_date.h"

#include "engine/numfmt/decimal.h"
#include "engine/numfmt/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace carrowind::engine::numfmt {

namespace {

constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

void appendUnsigned(std::string& out, std::uint64_t v, int minWidth = 1) {
    if (v < 100 && minWidth <= 2) {  // the common date and time fields
        if (v >= 10 || minWidth == 2) out += static_cast<char>('0' + v / 10);
        out += static_cast<char>('0' + v % 10);
        return;
    }
    char buf[24];
    const char* p = putDigits(buf + sizeof buf, v);
    for (int width = static_cast<int>(buf + sizeof buf - p); width < minWidth; ++width) out += '0';
    out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

std::string_view literalOf(const Section& s, const Item& it) {
    return std::string_view(s.literals).substr(it.offset, it.length);
}

// Integer digits right-aligned over the placeholders of one run. The leftmost placeholder also
// takes every digit the run has no room for, so no digit is ever dropped.
class IntegerFiller {
public:
    IntegerFiller(std::string& out, std::string_view digits, int slots, bool grouping)
        : out_(out), digits_(digits), slots_(slots), grouping_(grouping) {}

    void slot(char placeholder) {
        const int len = static_cast<int>(digits_.size());
        const int position = slots_ - 1 - index_;
        if (index_ == 0) {
            for (int q = 0; q < len - slots_; ++q) digit(digits_[static_cast<std::size_t>(q)], len - 1 - q);
        }
        ++index_;
        if (position < len) digit(digits_[static_cast<std::size_t>(len - 1 - position)], position);
        else if (placeholder == '0') digit('0', position);
        else if (placeholder == '?') {
            out_ += ' ';
            if (separatorAfter(position)) out_ += ' ';
        }
    }

private:
    bool separatorAfter(int position) const { return grouping_ && position > 0 && position % 3 == 0; }
    void digit(char c, int position) {
        out_ += c;
        if (separatorAfter(position)) out_ += ',';
    }

    std::string& out_;
    std::string_view digits_;
    int slots_;
    bool grouping_;
    int index_ = 0;
};

void fractionDigit(std::string& out, char digit, char placeholder, bool shown) {
    if (shown) out += digit;
    else if (placeholder == '0') out += '0';
    else if (placeholder == '?') out += ' ';
}

int lastNonZero(std::string_view digits) {
    for (int i = static_cast<int>(digits.size()) - 1; i >= 0; --i)
        if (digits[static_cast<std::size_t>(i)] != '0') return i;
    return -1;
}

// The items a plain number and a scientific mantissa share: literals, integer digits, the
// decimal point and fraction digits.
class MantissaWriter {
public:
    MantissaWriter(std::string& out, const Section& s, std::string_view integer, std::string_view fraction)
        : out_(out),
          s_(s),
          integer_(integer),
          fraction_(fraction),
          shownFraction_(lastNonZero(fraction)),
          ints_(out, integer, s.intCount, s.grouping) {}

    // Writes the item and returns true, or returns false for an item it does not know.
    bool write(const Item& it) {
        switch (it.kind) {
        case ItemKind::Literal: out_ += literalOf(s_, it); return true;
        case ItemKind::IntDigit: ints_.slot(it.placeholder); return true;
        case ItemKind::Point:
            if (s_.intCount == 0) out_ += integer_;
            out_ += '.';
            return true;
        case ItemKind::FracDigit:
            fractionDigit(out_, fraction_[static_cast<std::size_t>(fractionIndex_)], it.placeholder,
                          fractionIndex_ <= shownFraction_);
            ++fractionIndex_;
            return true;
        default: return false;
        }
    }

private:
    std::string& out_;
    const Section& s_;
    std::string_view integer_;
    std::string_view fraction_;
    int shownFraction_;
    int fractionIndex_ = 0;
    IntegerFiller ints_;
};

void renderDecimal(std::string& out, const Section& s, double magnitude, bool minus) {
    FixedDigits fixed;
    fixed.set(magnitude, s.scale, s.fracCount);
    // A value that rounds to nothing shows no minus: "-0.00" would claim a sign it cannot show.
    if (minus && !fixed.isZero()) out += '-';
    MantissaWriter mantissa(out, s, fixed.integer(), fixed.fraction());
    for (const Item& it : s.items) mantissa.write(it);
}

void renderScientific(std::string& out, const Section& s, double magnitude, bool minus) {
    if (minus) out += '-';
    const int group = s.intCount < 1 ? 1 : s.intCount > 15 ? 15 : s.intCount;
    const auto shownExponent = [group](int e) { return e - ((e % group) + group) % group; };
    char mantissa[15 + FixedDigits::kMaxDecimals];
    int intLen = 0;
    int exponent = 0;
    if (magnitude == 0) {
        for (char& c : mantissa) c = '0';
    } else {
        Significant sig = significantDigits(magnitude);
        sig.exponent += s.scale;
        exponent = shownExponent(sig.exponent);
        intLen = sig.exponent - exponent + 1;
        const Significant r = roundSignificant(sig, intLen + s.fracCount);
        if (r.exponent != sig.exponent) {
            exponent = shownExponent(r.exponent);
            intLen = r.exponent - exponent + 1;
        }
        for (int i = 0; i < static_cast<int>(sizeof mantissa); ++i)
            mantissa[i] = i < 15 ? r.d[static_cast<std::size_t>(i)] : '0';
    }
    const std::string_view integer(mantissa, static_cast<std::size_t>(intLen));
    const std::string_view fraction(mantissa + intLen, static_cast<std::size_t>(s.fracCount));
    char expBuf[8];
    int expLen = 0;
    for (int e = exponent < 0 ? -exponent : exponent; e != 0 || expLen == 0; e /= 10)
        expBuf[expLen++] = static_cast<char>('0' + e % 10);
    char expDigits[8];
    for (int i = 0; i < expLen; ++i) expDigits[i] = expBuf[expLen - 1 - i];

    MantissaWriter mantissaItems(out, s, integer, fraction);
    IntegerFiller exps(out, std::string_view(expDigits, static_cast<std::size_t>(expLen)), s.expCount, false);
    for (const Item& it : s.items) {
        if (mantissaItems.write(it)) continue;
        switch (it.kind) {
        case ItemKind::ExpMark:
            out += literalOf(s, it);
            if (exponent < 0) out += '-';
            else if (it.placeholder == '+') out += '+';
            break;
        case ItemKind::ExpDigit: exps.slot(it.placeholder == '#' ? '0' : it.placeholder); break;
        default: break;
        }
    }
}

// Fractions come from the convergents of the continued fraction of x, worked in doubles, and
// stop at the last convergent whose denominator fits. This is not always the closest fraction
// (12.3 in "# ?/?" shows 12 1/3, not 12 2/7), but it is the one a spreadsheet shows.
bool convergentFraction(double x, double maxDen, std::uint64_t& num, std::uint64_t& den) {
    double p2 = 0, p1 = 1, q2 = 1, q1 = 0, p = 0, q = 1;
    double b = x;
    for (int step = 0; step < 64 && q1 < maxDen; ++step) {
        const double a = std::floor(b);
        p = a * p1 + p2;
        q = a * q1 + q2;
        if (b - a < 5e-8) break;
        b = 1 / (b - a);
        p2 = p1, p1 = p, q2 = q1, q1 = q;
    }
    if (q > maxDen) {
        if (q1 > maxDen) p = p2, q = q2;
        else p = p1, q = q1;
    }
    if (!(p < 1e18)) return false;  // an improper fraction of a huge value: no room for digits
    num = static_cast<std::uint64_t>(p);
    den = static_cast<std::uint64_t>(q);
    return true;
}

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return width;
}

// The denominator fills its own field: spare 0 places pad it in front (004), spare ? places
// after it ("4  "), spare # places not at all.
void appendDenominator(std::string& out, const Section& s, std::string_view digits) {
    const auto count = static_cast<std::size_t>(s.denCount);
    const std::size_t spare = digits.size() < count ? count - digits.size() : 0;
    std::size_t zeros = 0, spaces = 0, seen = 0;
    for (const Item& it : s.items) {
        if (it.kind != ItemKind::DenDigit) continue;
        if (seen++ == spare) break;
        zeros += it.placeholder == '0';
        spaces += it.placeholder == '?';
    }
    out.append(zeros, '0');
    out += digits;
    out.append(spaces, ' ');
}

bool renderFraction(std::string& out, const Section& s, double magnitude, bool minus) {
    if (s.scale != 0) magnitude *= std::pow(10.0, s.scale);
    if (!(magnitude < 1e15)) return false;
    double whole = 0;
    double part = magnitude;
    if (s.wholePart) {
        whole = std::floor(magnitude);
        part = magnitude - whole;
    }
    std::uint64_t num = 0, den = 1;
    if (s.fixedDenominator != 0) {
        den = s.fixedDenominator;
        const double scaled = std::floor(part * static_cast<double>(den) + 0.5);
        if (!(scaled < 1e18)) return false;
        num = static_cast<std::uint64_t>(scaled);
    } else {
        double maxDen = 1;
        for (int i = 0; i < s.denCount; ++i) maxDen *= 10;
        if (!convergentFraction(part, maxDen - 1, num, den)) return false;
    }
    if (s.wholePart && num >= den) {
        whole += 1;
        num = 0;
    }
    // A whole number drops its fraction unless a 0 in the numerator asks for 0/1.
    const bool fraction = !s.wholePart || num != 0 || s.keepsZeroFraction;
    if (!fraction) den = 1;
    if (minus) out += '-';
    char wholeBuf[24];
    int wholeLen = 0;
    for (auto w = static_cast<std::uint64_t>(whole); w != 0; w /= 10)
        wholeBuf[wholeLen++] = static_cast<char>('0' + w % 10);
    // Zero shows its 0 in the integer part, unless a fraction of 0/1 stands beside a # there.
    if (wholeLen == 0 && (!fraction || (num == 0 && s.lastWholePlaceholder == '?'))) wholeBuf[wholeLen++] = '0';
    char wholeDigits[24];
    for (int i = 0; i < wholeLen; ++i) wholeDigits[i] = wholeBuf[wholeLen - 1 - i];
    char numBuf[24], denBuf[24];
    const auto numEnd = std::to_chars(numBuf, numBuf + sizeof numBuf, num).ptr;
    const auto denEnd = std::to_chars(denBuf, denBuf + sizeof denBuf, den).ptr;
    const std::string_view denDigits(denBuf, static_cast<std::size_t>(denEnd - denBuf));
    IntegerFiller ints(out, std::string_view(wholeDigits, static_cast<std::size_t>(wholeLen)), s.intCount, s.grouping);
    IntegerFiller nums(out, std::string_view(numBuf, static_cast<std::size_t>(numEnd - numBuf)), s.numCount, false);
    if (!fraction) {
        // A blanked fraction keeps its whole width as spaces where any ? asks for it.
        for (const Item& it : s.items) {
            if (it.kind == ItemKind::IntDigit) ints.slot(it.placeholder);
            else if (it.kind == ItemKind::Literal && it.role() == FractionRole::Fixed) out += literalOf(s, it);
            else if (s.fractionHasQuestion)
                out.append(it.kind == ItemKind::Literal || it.kind == ItemKind::DenFixed
                               ? displayWidth(literalOf(s, it))
                               : 1,
                           ' ');
        }
        return true;
    }
    // The text between the integer part and the numerator separates two numbers; with no integer
    // shown it becomes padding where the integer part or the numerator has a ?, and else nothing.
    const bool wholeShown = wholeLen > 0 || s.wholeZero;
    const bool separatorPads = s.wholeQuestion || s.numeratorQuestion;
    bool denWritten = false;
    for (const Item& it : s.items) {
        switch (it.kind) {
        case ItemKind::Literal:
            if (it.role() != FractionRole::WholeToNum || wholeShown) out += literalOf(s, it);
            else if (separatorPads) out.append(displayWidth(literalOf(s, it)), ' ');
            break;
        case ItemKind::IntDigit: ints.slot(it.placeholder); break;
        case ItemKind::NumDigit: nums.slot(it.placeholder); break;
        case ItemKind::Slash: out += '/'; break;
        case ItemKind::DenFixed: out += literalOf(s, it); break;
        case ItemKind::DenDigit:
            if (!denWritten) appendDenominator(out, s, denDigits);
            denWritten = true;
            break;
        case ItemKind::DenPad:
            if (it.placeholder != '#') out += it.placeholder == '0' ? '0' : ' ';
            break;
        default: break;
        }
    }
    return true;
}

// Serial numbers from this day on (10000-01-01 in the 1900 system) are past what a date can show.
constexpr std::int64_t kFirstSerialPastDates = 2958466;

struct DateFields {
    int year = 0, month = 0, day = 0, weekday = 0;
};

// The weekday counts on from serial 0 without the calendar's correction, so the 1900 system's
// first two months keep the weekdays it has always shown (1900-01-01 a Sunday).
inline DateFields dateOf(std::int64_t serial, DateSystem system) {
    const CivilDate civil = dateOfSerial(serial, system);
    DateFields f{civil.year, civil.month, civil.day, 0};
    const std::int64_t day = system.zeroDay + serial;  // 1970-01-01, day 0, was a Thursday
    f.weekday = static_cast<int>(((day + 4) % 7 + 7) % 7);
    return f;
}

// Native numerals rewrite each field as it is written; the plain loop is kept apart from that
// so Western dates pay nothing for it.
template <bool Native>
bool renderDateIn(std::string& out, const Section& s, double magnitude, DateSystem system) {
    static constexpr std::int64_t kUnits[] = {1, 10, 100, 1000};
    const std::int64_t perSecond = kUnits[s.subSecondDigits];
    const std::int64_t perDay = 86400 * perSecond;
    // Round once, at the finest unit shown, so 23:59:59.6 becomes the next day rather than 60 s.
    const double scaled = magnitude * static_cast<double>(perDay);
    if (!(scaled < 9e18)) return false;
    const auto units = static_cast<std::int64_t>(scaled + 0.5);  // positive: truncation rounds
    const std::int64_t serial = units / perDay;
    const std::int64_t firstPastDates = kFirstSerialPastDates - (system.zeroDay - DateSystem::Date1900.zeroDay);
    if (serial >= firstPastDates) return false;
    const std::int64_t ofDay = units % perDay;
    const std::int64_t seconds = ofDay / perSecond;
    const std::int64_t fraction = ofDay % perSecond;
    const std::int64_t totalSeconds = units / perSecond;
    const int hour = static_cast<int>(seconds / 3600);
    const int minute = static_cast<int>(seconds / 60 % 60);
    const int second = static_cast<int>(seconds % 60);
    int shownHour = hour;
    if (s.hour12) {
        shownHour = hour % 12;
        if (shownHour == 0) shownHour = 12;
    }
    DateFields d;
    bool haveDate = false;
    for (const Item& it : s.items) {
        const bool needsDate = it.kind >= ItemKind::Year2 && it.kind <= ItemKind::DayFull;
        if (needsDate && !haveDate) {
            d = dateOf(serial, system);
            haveDate = true;
        }
        [[maybe_unused]] const std::size_t itemMark = out.size();
        switch (it.kind) {
        case ItemKind::Literal: out += literalOf(s, it); break;
        case ItemKind::Year2: appendUnsigned(out, static_cast<std::uint64_t>(d.year % 100), 2); break;
        case ItemKind::Year4: appendUnsigned(out, static_cast<std::uint64_t>(d.year), 4); break;
        case ItemKind::Month: appendUnsigned(out, static_cast<std::uint64_t>(d.month)); break;
        case ItemKind::Month2: appendUnsigned(out, static_cast<std::uint64_t>(d.month), 2); break;
        case ItemKind::MonthAbbr: out += kMonths[d.month - 1].substr(0, 3); break;
        case ItemKind::MonthFull: out += kMonths[d.month - 1]; break;
        case ItemKind::MonthLetter: out += kMonths[d.month - 1][0]; break;
        case ItemKind::Day: appendUnsigned(out, static_cast<std::uint64_t>(d.day)); break;
        case ItemKind::Day2: appendUnsigned(out, static_cast<std::uint64_t>(d.day), 2); break;
        case ItemKind::DayAbbr: out += kDays[d.weekday].substr(0, 3); break;
        case ItemKind::DayFull: out += kDays[d.weekday]; break;
        case ItemKind::Hour: appendUnsigned(out, static_cast<std::uint64_t>(shownHour)); break;
        case ItemKind::Hour2: appendUnsigned(out, static_cast<std::uint64_t>(shownHour), 2); break;
        case ItemKind::Minute: appendUnsigned(out, static_cast<std::uint64_t>(minute)); break;
        case ItemKind::Minute2: appendUnsigned(out, static_cast<std::uint64_t>(minute), 2); break;
        case ItemKind::Second: appendUnsigned(out, static_cast<std::uint64_t>(second)); break;
        case ItemKind::Second2: appendUnsigned(out, static_cast<std::uint64_t>(second), 2); break;
        case ItemKind::SubSecond: {
            char digits[4];
            std::int64_t f = fraction;
            for (int i = s.subSecondDigits - 1; i >= 0; --i, f /= 10) digits[i] = static_cast<char>('0' + f % 10);
            out.append(digits, it.width);
            break;
        }
        case ItemKind::AmPm: {
            const std::string_view text = literalOf(s, Item{ItemKind::AmPm, 0, 0, it.offset, it.length * 2});
            out += hour < 12 ? text.substr(0, it.length) : text.substr(it.length);
            break;
        }
        case ItemKind::ElapsedHours:
            appendUnsigned(out, static_cast<std::uint64_t>(totalSeconds / 3600), it.width);
            break;
        case ItemKind::ElapsedMinutes:
            appendUnsigned(out, static_cast<std::uint64_t>(totalSeconds / 60), it.width);
            break;
        case ItemKind::ElapsedSeconds: appendUnsigned(out, static_cast<std::uint64_t>(totalSeconds), it.width); break;
        default: break;
        }
        // Years and fractions of a second read digit by digit (二〇二三年), the other fields as numbers.
        if constexpr (Native) {
            if (it.kind != ItemKind::Literal) {
                const bool digitByDigit =
                    it.kind == ItemKind::Year2 || it.kind == ItemKind::Year4 || it.kind == ItemKind::SubSecond;
                nativeDigits(out, itemMark, s.numerals, digitByDigit ? DigitRuns::DigitByDigit : DigitRuns::DateFields);
            }
        }
    }
    return true;
}

bool renderDate(std::string& out, const Section& s, double magnitude, DateSystem system) {
    return s.native ? renderDateIn<true>(out, s, magnitude, system) : renderDateIn<false>(out, s, magnitude, system);
}

void renderLiterals(std::string& out, const Section& s, double magnitude, bool minus) {
    if (minus) out += '-';
    for (const Item& it : s.items) {
        if (it.kind == ItemKind::Literal) out += literalOf(s, it);
        else if (it.kind == ItemKind::General) appendGeneralNumber(out, magnitude);
    }
}

const Section* pickSection(const Compiled& f, double v) {
    const auto& n = f.numeric;
    if (!f.conditional) {
        if (n.empty()) return nullptr;
        if (v > 0) return &n[0];
        if (v < 0) return n.size() >= 2 ? &n[1] : &n[0];
        return n.size() >= 3 ? &n[2] : &n[0];
    }
    if (n[0].condition.matches(v)) return &n[0];
    if (n.size() >= 2 && n[1].condition.op != Comparison::None && n[1].condition.matches(v)) return &n[1];
    if (n.size() >= 3) return &n[2];
    if (n.size() == 2 && n[1].condition.op == Comparison::None) return &n[1];
    if (n.size() == 1) return &f.fallback;
    // No part accepts the value: a cell would show ####; the number itself loses nothing.
    return nullptr;
}

// The # a date or time that cannot be shown stands for.
constexpr std::size_t kDateOutOfRange = 255;

}  // namespace

void renderNumber(std::string& out, const Compiled& format, double value, DateSystem dates) {
    if (format.general || !std::isfinite(value)) {
        appendGeneralNumber(out, value);
        return;
    }
    const Section* s = pickSection(format, value);
    if (!s) {
        appendGeneralNumber(out, value);
        return;
    }
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);
    const bool minus = negative && s->minus;
    const std::size_t mark = out.size();
    bool shown = true;
    switch (s->kind) {
    case SectionKind::Number: renderDecimal(out, *s, magnitude, minus); break;
    case SectionKind::Scientific: renderScientific(out, *s, magnitude, minus); break;
    case SectionKind::Fraction: shown = renderFraction(out, *s, magnitude, minus); break;
    case SectionKind::Date:
        // The 1904 system shows a negative date or time as a minus and the parts of its
        // magnitude, and so does a count of elapsed units alone. In the 1900 system dates before
        // the epoch do not exist, nor any after 9999-12-31: Excel fills the cell with #, and its
        // CSV holds 255 of them whatever the column width.
        if (negative && dates == DateSystem::Date1900 && !s->elapsedOnly) {
            out.append(kDateOutOfRange, '#');
            return;
        }
        if (minus) out += '-';
        if (!renderDate(out, *s, magnitude, dates)) {
            out.resize(mark);
            out.append(kDateOutOfRange, '#');
        }
        return;
    default: renderLiterals(out, *s, magnitude, minus); break;
    }
    if (!shown) {
        out.resize(mark);
        appendGeneralNumber(out, value);
    } else if (s->native && s->kind != SectionKind::Date) [[unlikely]] {
        nativeDigits(out, mark, s->numerals, DigitRuns::Numbers);
    }
}

void renderText(std::string& out, const Compiled& format, std::string_view text) {
    if (!format.text) {
        out += text;
        return;
    }
    const Section& s = *format.text;
    for (const Item& it : s.items) {
        if (it.kind == ItemKind::Text) out += text;
        else if (it.kind == ItemKind::Literal) out += literalOf(s, it);
    }
}

}  // namespace carrowind::engine::numfmt
