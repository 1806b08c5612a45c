#include "ods_reader.h"

#include "engine/core/errors.h"
#include "engine/core/text_scan.h"
#include "ods_data_styles.h"
#include "ods_journal.h"
#include "ods_names.h"
#include "ods_values.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace carrowind::engine {

namespace {

using namespace ods;

constexpr std::uint64_t kMaxContentPart = 4ull << 30;
constexpr std::uint64_t kMaxOtherPart = 256ull << 20;
constexpr std::size_t kSmallPartLimit = 1u << 20;
constexpr std::size_t kMaxCellText = 4u << 20;
constexpr std::uint64_t kMaxRowBytes = 32u << 20;
constexpr std::uint64_t kMaxRepeatedCopies = 64ull << 20;
constexpr std::size_t kMaxStyles = 256u << 10;
constexpr std::size_t kMaxStyleChain = 16;
constexpr std::string_view kSpreadsheetType = "application/vnd.oasis.opendocument.spreadsheet";

// A repeat count: a positive decimal, saturated far beyond any sheet so that huge counts of
// empty cells cost nothing and huge counts of values fail the sheet-size check.
std::uint64_t parseRepeat(std::string_view text) {
    std::uint64_t n = 0;
    if (text.empty()) return 1;
    for (char c : text) {
        if (c < '0' || c > '9') return 1;
        n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), 1ull << 40);
    }
    return n == 0 ? 1 : n;
}

int parseSmallInt(std::string_view text, int fallback) {
    int n = 0;
    if (text.empty()) return fallback;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        n = std::min(n * 10 + (c - '0'), 100000);
    }
    return n;
}

bool isTrue(std::string_view text) { return text == "true" || text == "1"; }

// A name against a literal: the length first, then a compare of known size, which the compiler
// turns into a word or two of loads. Every cell's tags and attributes are told apart by these.
template <std::size_t N>
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool
named(std::string_view name, const char (&literal)[N]) {
    return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}
template <std::size_t N>
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool
isElement(const xml::XmlPullParser& xml, xml::Ns ns, const char (&local)[N]) {
    return xml.ns() == ns && named(xml.local(), local);
}

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using NameMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

struct CellStyleDef {
    std::string parent;
    std::string dataStyle;
    bool hasDataStyle = false;
};

enum class ValueType : std::uint8_t { None, Float, Date, Time, Boolean, String, Error };

// Journal records: per row its number, repeat and cell count, then per cell its column, repeat,
// style and a kind byte with the value and, flagged, the displayed text.
// A formula to compute (flagged) follows, as its text and its matrix's columns and rows (0 for none).
enum : std::uint8_t {
    kKindNumber = 0,
    kKindText = 1,
    kKindBoolean = 2,
    kKindError = 3,
    kDisplayedFlag = 0x10,
    kFormulaFlag = 0x20
};
constexpr std::size_t kMaxNames = 1u << 16;

using ContentInput = zip::EntryInput<xml::XmlInput>;

// Sequential reads over a byte source: the flat document is read straight from the file.
class SourceInput final : public xml::XmlInput {
public:
    explicit SourceInput(ByteSource& source, std::uint64_t limit = ~0ull) : source_(source), limit_(limit) {}
    std::size_t read(char* into, std::size_t capacity) override {
        const std::uint64_t left = std::min(source_.size(), limit_) - offset_;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity));
        if (n == 0) return 0;
        source_.readAt(offset_, into, n);
        offset_ += n;
        return n;
    }

private:
    ByteSource& source_;
    std::uint64_t limit_;
    std::uint64_t offset_ = 0;
};

// A number:number-style attribute as a small integer (LibreOffice writes min-decimal-places
// in its own namespace).
int numberAttribute(const xml::XmlPullParser& xml, std::string_view local, int fallback) {
    const auto* v = xml.attribute(kNumber, local);
    if (!v && local == "min-decimal-places") v = xml.attribute(kLoext, local);
    return v ? parseSmallInt(*v, fallback) : fallback;
}

// The attributes of a number, scientific-number or fraction part of a data style.
void readNumberAttributes(const xml::XmlPullParser& xml, DataStylePart& p) {
    using Kind = DataStylePart::Kind;
    p.decimalPlaces = numberAttribute(xml, "decimal-places", -1);
    p.minDecimalPlaces = numberAttribute(xml, "min-decimal-places", -1);
    p.minIntegerDigits = numberAttribute(xml, "min-integer-digits", p.kind == Kind::Number ? 1 : 1);
    p.wholePart = xml.attribute(kNumber, "min-integer-digits") != nullptr;
    if (const auto* g = xml.attribute(kNumber, "grouping")) p.grouping = isTrue(*g);
    if (const auto* f = xml.attribute(kNumber, "display-factor")) {
        if (*f == "1000") p.scalingCommas = 1;
        else if (*f == "1000000") p.scalingCommas = 2;
        else if (*f == "1000000000") p.scalingCommas = 3;
    }
    p.minExponentDigits = numberAttribute(xml, "min-exponent-digits", 1);
    p.engineering = numberAttribute(xml, "exponent-interval", 1) == 3;
    p.minNumeratorDigits = numberAttribute(xml, "min-numerator-digits", 1);
    p.minDenominatorDigits = numberAttribute(xml, "min-denominator-digits", 1);
    p.denominatorValue = static_cast<std::uint32_t>(numberAttribute(xml, "denominator-value", 0));
}

class OdsWorkbook final : public WorkbookReader {
public:
    explicit OdsWorkbook(std::unique_ptr<zip::ZipArchive> archive)
        : archive_(std::move(archive)), label_(archive_->label()) {
        openPackage();
        journal_.seal();
    }
    OdsWorkbook(std::unique_ptr<ByteSource> source, std::string label) : label_(std::move(label)) {
        openFlat(std::move(source));
        journal_.seal();
    }

    const std::vector<SheetInfo>& sheets() const override { return sheets_; }
    DateSystem dateSystem() const override { return dates_; }
    std::string_view numberFormat(std::uint32_t style) const override {
        return style < codes_.size() ? std::string_view(codes_[style]) : std::string_view("General");
    }
    std::vector<DefinedName> definedNames() const override { return names_; }

protected:
    void streamCells(std::size_t sheet, CellSink& sink) override;
    std::uint64_t sheetSizeHint(std::size_t sheet) const override {
        return sheet < extents_.size() ? extents_[sheet].end - extents_[sheet].begin : 0;
    }


private:
    struct Extent {
        std::uint64_t begin = 0, end = 0;
    };
    struct ColumnRun {
        std::uint64_t first;  // the run covers [first, next run's first)
        std::uint32_t style;
        bool given;
    };

    void openPackage();
    void openFlat(std::unique_ptr<ByteSource> source);
    void checkInflatedSize(const zip::ZipEntry& entry, std::uint64_t cap) const {
        zip::checkInflatedSize(*archive_, entry, cap);
    }
    void readManifest(const zip::ZipEntry& entry);
    void readDocument(xml::XmlPullParser& xml, bool flat);
    void readStyles(xml::XmlPullParser& xml);
    void readDataStyle(xml::XmlPullParser& xml, DataStyleFamily family);
    void readStyleStyle(xml::XmlPullParser& xml);
    void readSpreadsheet(xml::XmlPullParser& xml);
    void readTable(xml::XmlPullParser& xml);
    void readNamedExpressions(xml::XmlPullParser& xml, std::optional<std::size_t> sheet);
    struct RowCells {
        std::uint64_t records = 0;   // cell records in rowBytes_
        std::uint64_t expanded = 0;  // cells of the row once repeats are expanded
        std::uint64_t copies = 0;    // of those, the repeats
    };
    RowCells readRow(xml::XmlPullParser& xml, std::uint64_t row, const std::vector<ColumnRun>& columns);
    struct CellAttributes;
    struct CellRecord;
    CellAttributes readCellAttributes(std::span<const xml::XmlAttribute> attributes, bool covered);
    std::optional<CellRecord> recordOf(const CellAttributes& cell, bool paragraphs);
    CellRecord displayedIn(CellRecord record, const CellAttributes& cell, bool paragraphs,
                           std::uint32_t shownStyle) const;
    static std::uint32_t columnStyle(const std::vector<ColumnRun>& columns, std::uint64_t at);
#if defined(__GNUC__)
    [[gnu::always_inline]]  // once per cell: a call costs more than its work
#endif
    inline std::uint64_t
    appendRecords(const CellRecord& record, const CellAttributes& cell, std::uint64_t column,
                  std::optional<std::uint32_t> rowStyle, const std::vector<ColumnRun>& columns);
    bool readParagraphs(xml::XmlPullParser& xml, std::string& text);
    bool flatParagraphs(const xml::QualifiedFlatElement& cell, std::string& text);
    [[noreturn]] void cellTextTooLong() const;
    void appendParagraph(xml::XmlPullParser& xml, std::string& text);
    void resolveStyles();
    std::uint32_t styleOf(std::string_view name);
    void countStyle(const xml::XmlPullParser& xml);
    std::string where(std::uint64_t row, std::uint64_t column) const {
        return part_ + ", sheet \"" + sheets_.back().name + "\", cell " + cellName(row, column);
    }

    std::unique_ptr<zip::ZipArchive> archive_;
    std::unique_ptr<ByteSource> flatSource_;
    std::string label_;
    std::string part_;  // the document being read, for error locations
    std::vector<SheetInfo> sheets_;
    std::vector<Extent> extents_;
    NullDate nullDate_;
    DateSystem dates_ = DateSystem::Date1900;

    // Styles, gathered at open; the later definition of a name wins, so content.xml's automatic
    // styles override styles.xml's common ones as the format's lookup order has it.
    NameMap<DataStyle> dataStyles_;
    NameMap<CellStyleDef> cellStyles_;
    std::unordered_set<std::string> hiddenTableStyles_;
    std::size_t styleCount_ = 0;
    bool stylesResolved_ = false;
    NameMap<std::uint32_t> styleIndex_;
    std::vector<std::string> codes_{"General"};
    std::vector<bool> generalCode_{true};
    std::string lastStyleName_;
    std::uint32_t lastStyle_ = 0;

    Journal journal_;
    std::uint64_t repeatedCopies_ = 0;
    std::vector<DefinedName> names_;

    // Reused while reading so that cells cost no allocation each.
    std::string rowBytes_;
    std::string text_;
    std::string rawValue_;
    std::string numberText_;
    std::string formula_;
    std::vector<Cell> cells_;
    std::vector<Cell> pristine_;
    xml::QualifiedFlatElement flat_;
};

void OdsWorkbook::openPackage() {
    if (const zip::ZipEntry* mimetype = archive_->find("mimetype")) {
        const std::string type = zip::readWholeEntry(*archive_, *mimetype, kSmallPartLimit);
        if (!type.starts_with(kSpreadsheetType)) {
            if (type.starts_with("application/vnd.oasis.opendocument"))
                throw UnsupportedFormat("The file is an OpenDocument document, not a spreadsheet", label_);
            throw UnsupportedFormat("The file is a zip archive but not an OpenDocument spreadsheet", label_);
        }
    }
    if (const zip::ZipEntry* manifest = archive_->find("META-INF/manifest.xml")) readManifest(*manifest);
    const zip::ZipEntry* content = archive_->find("content.xml");
    if (!content) throw CorruptWorkbook("The part \"content.xml\" is missing from the package", label_);
    checkInflatedSize(*content, kMaxContentPart);
    if (const zip::ZipEntry* styles = archive_->find("styles.xml")) {
        checkInflatedSize(*styles, kMaxOtherPart);
        part_ = styles->name;
        ContentInput input(*archive_, *styles);
        xml::XmlPullParser xml(input, part_, odfVocabulary());
        if (xml.next() != xml::XmlPullParser::Event::StartElement || !xml.is(kOffice, "document-styles"))
            throw CorruptWorkbook("The part is not an OpenDocument styles document", part_);
        while (true) {
            const auto e = xml.next();
            if (e == xml::XmlPullParser::Event::EndOfDocument) break;
            if (e != xml::XmlPullParser::Event::StartElement) continue;
            if (xml.is(kOffice, "styles")) readStyles(xml);
            else xml.skipElement();
        }
    }
    part_ = content->name;
    ContentInput input(*archive_, *content);
    xml::XmlPullParser xml(input, part_, odfVocabulary());
    readDocument(xml, false);
}

void OdsWorkbook::openFlat(std::unique_ptr<ByteSource> source) {
    flatSource_ = std::move(source);
    part_ = label_;
    SourceInput input(*flatSource_);
    xml::XmlPullParser xml(input, part_, odfVocabulary());
    readDocument(xml, true);
}

void OdsWorkbook::readManifest(const zip::ZipEntry& entry) {
    const std::string text = zip::readWholeEntry(*archive_, entry, kSmallPartLimit);
    xml::StringXmlInput input(text);
    xml::XmlPullParser xml(input, entry.name, odfVocabulary());
    for (auto e = xml.next(); e != xml::XmlPullParser::Event::EndOfDocument; e = xml.next())
        if (e == xml::XmlPullParser::Event::StartElement && xml.is(kManifest, "encryption-data"))
            throw PasswordProtected("The workbook is password-protected", label_);
}

void OdsWorkbook::readDocument(xml::XmlPullParser& xml, bool flat) {
    using Event = xml::XmlPullParser::Event;
    if (xml.next() != Event::StartElement || !xml.is(kOffice, flat ? "document" : "document-content")) {
        if (flat) throw UnsupportedFormat("The file is an XML document but not an OpenDocument spreadsheet", label_);
        throw CorruptWorkbook("The part is not an OpenDocument content document", part_);
    }
    if (const auto* type = xml.attribute(kOffice, "mimetype"); type && !type->starts_with(kSpreadsheetType))
        throw UnsupportedFormat("The file is an OpenDocument document, not a spreadsheet", label_);
    bool spreadsheet = false;
    for (Event e = xml.next(); e != Event::EndOfDocument; e = xml.next()) {
        if (e != Event::StartElement) continue;
        if (xml.depth() == 2 && (xml.is(kOffice, "styles") || xml.is(kOffice, "automatic-styles"))) {
            readStyles(xml);
        } else if (xml.depth() == 2 && xml.is(kOffice, "body")) {
            continue;  // its children are the document's kind
        } else if (xml.depth() == 3 && xml.is(kOffice, "spreadsheet")) {
            spreadsheet = true;
            readSpreadsheet(xml);
        } else {
            xml.skipElement();
        }
    }
    if (!spreadsheet) {
        if (flat) throw UnsupportedFormat("The file is an OpenDocument document, not a spreadsheet", label_);
        throw CorruptWorkbook("The package's content holds no spreadsheet", part_);
    }
}

void OdsWorkbook::countStyle(const xml::XmlPullParser& xml) {
    if (++styleCount_ > kMaxStyles)
        throw LimitExceeded("The workbook defines more than " + std::to_string(kMaxStyles) + " styles", xml.part());
}

void OdsWorkbook::readStyles(xml::XmlPullParser& xml) {
    static const std::pair<std::string_view, DataStyleFamily> kFamilies[] = {
        {"number-style", DataStyleFamily::Number},     {"percentage-style", DataStyleFamily::Percentage},
        {"currency-style", DataStyleFamily::Currency}, {"date-style", DataStyleFamily::Date},
        {"time-style", DataStyleFamily::Time},         {"boolean-style", DataStyleFamily::Boolean},
        {"text-style", DataStyleFamily::Text},
    };
    xml::forEachStart(xml, [&] {
        bool handled = false;
        if (xml.ns() == kNumber) {
            for (const auto& [local, family] : kFamilies)
                if (xml.local() == local) {
                    countStyle(xml);
                    readDataStyle(xml, family);
                    handled = true;
                    break;
                }
        } else if (xml.is(kStyle, "style")) {
            countStyle(xml);
            readStyleStyle(xml);
            handled = true;
        }
        if (!handled) xml.skipElement();
    });
}

void OdsWorkbook::readDataStyle(xml::XmlPullParser& xml, DataStyleFamily family) {
    using Kind = DataStylePart::Kind;
    DataStyle style;
    style.family = family;
    const auto* nameAttr = xml.attribute(kStyle, "name");
    std::string name = nameAttr ? std::string(*nameAttr) : std::string();
    if (const auto* t = xml.attribute(kNumber, "truncate-on-overflow")) style.truncateOnOverflow = isTrue(*t);
    auto longForm = [&] {
        const auto* s = xml.attribute(kNumber, "style");
        return s && *s == "long";
    };
    auto boundedText = [&](std::string& into) {
        std::string text;
        xml.readElementText(text);
        into.assign(text, 0, std::min(text.size(), kMaxDataStyleText));
    };
    xml::forEachStart(xml, [&] {
        if (xml.is(kStyle, "map")) {
            const auto* condition = xml.attribute(kStyle, "condition");
            const auto* apply = xml.attribute(kStyle, "apply-style-name");
            if (condition && apply && style.maps.size() < kMaxDataStyleMaps)
                style.maps.push_back({std::string(condition->substr(0, kMaxDataStyleText)), std::string(*apply)});
            xml.skipElement();
            return;
        }
        if (xml.ns() != kNumber || style.parts.size() >= kMaxDataStyleParts) {
            xml.skipElement();
            return;
        }
        DataStylePart p;
        const std::string_view local = xml.local();
        bool content = false;  // the element's own text matters
        if (local == "number" || local == "scientific-number" || local == "fraction") {
            p.kind = local == "number" ? Kind::Number : local == "fraction" ? Kind::Fraction : Kind::Scientific;
            readNumberAttributes(xml, p);
            if (p.kind == Kind::Number) {
                // Embedded texts sit among the digits, by their position from the decimal point.
                xml::forEachStart(xml, [&] {
                    if (xml.is(kNumber, "embedded-text") && p.embedded.size() < kMaxDataStyleParts) {
                        const auto* pos = xml.attribute(kNumber, "position");
                        DataStylePart::Embedded embedded{pos ? parseSmallInt(*pos, 0) : 0, {}};
                        boundedText(embedded.text);
                        p.embedded.push_back(std::move(embedded));
                    } else {
                        xml.skipElement();
                    }
                });
                style.parts.push_back(std::move(p));
                return;
            }
        } else if (local == "text") {
            p.kind = Kind::Text;
            content = true;
        } else if (local == "currency-symbol") {
            p.kind = Kind::CurrencySymbol;
            content = true;
        } else if (local == "text-content") {
            p.kind = Kind::TextContent;
        } else if (local == "boolean") {
            p.kind = Kind::Boolean;
        } else if (local == "day") {
            p.kind = Kind::Day;
        } else if (local == "month") {
            p.kind = Kind::Month;
            if (const auto* t = xml.attribute(kNumber, "textual")) p.textual = isTrue(*t);
        } else if (local == "year") {
            p.kind = Kind::Year;
        } else if (local == "day-of-week") {
            p.kind = Kind::DayOfWeek;
        } else if (local == "hours") {
            p.kind = Kind::Hours;
        } else if (local == "minutes") {
            p.kind = Kind::Minutes;
        } else if (local == "seconds") {
            p.kind = Kind::Seconds;
            p.decimalPlaces = numberAttribute(xml, "decimal-places", 0);
        } else if (local == "am-pm") {
            p.kind = Kind::AmPm;
        }
        p.longForm = longForm();
        if (content) boundedText(p.text);
        else xml.skipElement();
        if (p.kind != Kind::Ignored) style.parts.push_back(std::move(p));
    });
    if (!name.empty()) dataStyles_.insert_or_assign(std::move(name), std::move(style));
}

void OdsWorkbook::readStyleStyle(xml::XmlPullParser& xml) {
    const auto* name = xml.attribute(kStyle, "name");
    const auto* family = xml.attribute(kStyle, "family");
    if (!name || !family) {
        xml.skipElement();
        return;
    }
    if (*family == "table-cell") {
        CellStyleDef def;
        if (const auto* parent = xml.attribute(kStyle, "parent-style-name")) def.parent = std::string(*parent);
        if (const auto* data = xml.attribute(kStyle, "data-style-name")) {
            def.dataStyle = std::string(*data);
            def.hasDataStyle = true;
        }
        cellStyles_.insert_or_assign(std::string(*name), std::move(def));
        xml.skipElement();
        return;
    }
    if (*family != "table") {
        xml.skipElement();
        return;
    }
    std::string tableStyle(*name);
    xml::forEachStart(xml, [&] {
        if (xml.is(kStyle, "table-properties")) {
            if (const auto* display = xml.attribute(kTable, "display"); display && *display == "false")
                hiddenTableStyles_.insert(tableStyle);
        }
        xml.skipElement();
    });
}

// Gives every cell style its format code, once all styles are known (they precede the body).
void OdsWorkbook::resolveStyles() {
    stylesResolved_ = true;
    NameMap<std::uint32_t> codeIndex;
    codeIndex.emplace("General", 0);
    auto find = [&](std::string_view name) -> const DataStyle* {
        auto it = dataStyles_.find(name);
        return it == dataStyles_.end() ? nullptr : &it->second;
    };
    for (const auto& [name, def] : cellStyles_) {
        // The data style may come from a parent style; the chain is short in any real file.
        const CellStyleDef* at = &def;
        for (std::size_t i = 0; at && !at->hasDataStyle && !at->parent.empty() && i < kMaxStyleChain; ++i) {
            auto parent = cellStyles_.find(at->parent);
            at = parent == cellStyles_.end() ? nullptr : &parent->second;
        }
        std::uint32_t index = 0;
        if (at && at->hasDataStyle) {
            if (const DataStyle* data = find(at->dataStyle)) {
                std::string code = formatCode(*data, find);
                auto [it, inserted] = codeIndex.try_emplace(code, static_cast<std::uint32_t>(codes_.size()));
                if (inserted) {
                    generalCode_.push_back(code == "General");
                    codes_.push_back(std::move(code));
                }
                index = it->second;
            }
        }
        styleIndex_.emplace(name, index);
    }
    dataStyles_.clear();
    cellStyles_.clear();
}

std::uint32_t OdsWorkbook::styleOf(std::string_view name) {
    if (xml::sameName(name, lastStyleName_)) return lastStyle_;
    auto it = styleIndex_.find(name);
    lastStyleName_.assign(name);
    lastStyle_ = it == styleIndex_.end() ? 0 : it->second;
    return lastStyle_;
}

void OdsWorkbook::readSpreadsheet(xml::XmlPullParser& xml) {
    if (!stylesResolved_) resolveStyles();
    xml::forEachStart(xml, [&] {
        if (xml.is(kTable, "table")) {
            readTable(xml);
        } else if (xml.is(kTable, "named-expressions")) {
            readNamedExpressions(xml, std::nullopt);
        } else if (xml.is(kTable, "calculation-settings")) {
            return;  // holds the null date
        } else if (xml.is(kTable, "null-date") && sheets_.empty()) {
            if (const auto* value = xml.attribute(kTable, "date-value")) {
                const auto parsed = parseNullDate(*value);
                if (!parsed)
                    throw CorruptWorkbook("The null date \"" + std::string(value->substr(0, 64)) + "\" is invalid",
                                          part_);
                nullDate_ = *parsed;
                dates_ = dateSystemFor(nullDate_);
            }
            xml.skipElement();
        } else {
            xml.skipElement();
        }
    });
}

void OdsWorkbook::readTable(xml::XmlPullParser& xml) {
    SheetInfo info;
    if (const auto* name = xml.attribute(kTable, "name")) info.name = std::string(*name);
    else info.name = "Sheet" + std::to_string(sheets_.size() + 1);
    if (const auto* style = xml.attribute(kTable, "style-name"); style && hiddenTableStyles_.count(std::string(*style)))
        info.visibility = SheetVisibility::Hidden;
    sheets_.push_back(std::move(info));
    extents_.push_back({journal_.size(), journal_.size()});
    repeatedCopies_ = 0;

    std::vector<ColumnRun> columns;  // default cell styles of the columns, as runs
    std::uint64_t column = 0;
    std::uint64_t row = 0;
    xml::forEachStart(xml, [&] {
        if (xml.ns() != kTable) {
            xml.skipElement();
            return;
        }
        const std::string_view local = xml.local();
        if (named(local, "table-row")) {
            const auto* repeated = xml.attribute(kTable, "number-rows-repeated");
            const std::uint64_t repeat = repeated ? parseRepeat(*repeated) : 1;
            const RowCells cells = readRow(xml, row, columns);
            if (cells.records > 0) {
                if (row + repeat > kMaxRows)
                    throw LimitExceeded("The sheet has values beyond its last row, " + std::to_string(kMaxRows),
                                        where(std::min<std::uint64_t>(row + repeat - 1, kMaxRows), 0));
                repeatedCopies_ += cells.copies + (repeat - 1) * cells.expanded;
                if (repeatedCopies_ > kMaxRepeatedCopies)
                    throw LimitExceeded("The sheet repeats cells with values more than " +
                                            std::to_string(kMaxRepeatedCopies) + " times",
                                        where(row, 0));
                journal_.putVarint(row);
                journal_.putVarint(repeat);
                journal_.putVarint(cells.records);
                journal_.putBytes(rowBytes_);
            }
            row = std::min<std::uint64_t>(row + repeat, 1ull << 50);
        } else if (named(local, "table-column")) {
            const auto* repeated = xml.attribute(kTable, "number-columns-repeated");
            const std::uint64_t repeat = repeated ? parseRepeat(*repeated) : 1;
            const auto* style = xml.attribute(kTable, "default-cell-style-name");
            if (column < kMaxColumns) {
                const bool given = style != nullptr;
                const std::uint32_t index = given ? styleOf(*style) : 0;
                if (columns.empty() || columns.back().style != index || columns.back().given != given)
                    columns.push_back({column, index, given});
            }
            column = std::min<std::uint64_t>(column + repeat, 1ull << 50);
            xml.skipElement();
        } else if (named(local, "named-expressions")) {
            readNamedExpressions(xml, sheets_.size() - 1);
        } else if (named(local, "table-rows") || named(local, "table-header-rows") || named(local, "table-row-group") ||
                   named(local, "table-columns") || named(local, "table-header-columns") ||
                   named(local, "table-column-group")) {
            return;  // groups of rows or columns: their members follow
        } else {
            xml.skipElement();
        }
    });
    extents_.back().end = journal_.size();
}

// Named ranges become the reference they name, in the formula dialect of the cells; named
// expressions are formulas already.
void OdsWorkbook::readNamedExpressions(xml::XmlPullParser& xml, std::optional<std::size_t> sheet) {
    xml::forEachStart(xml, [&] {
        const auto* name = xml.attribute(kTable, "name");
        const bool range = xml.is(kTable, "named-range");
        const auto* text = range ? xml.attribute(kTable, "cell-range-address") : xml.attribute(kTable, "expression");
        if (name && text && (range || xml.is(kTable, "named-expression")) && names_.size() < kMaxNames) {
            std::string formula = range ? "[" + std::string(*text) + "]" : std::string(*text);
            names_.push_back({std::string(*name), sheet, std::move(formula), FormulaSource::Dialect::OpenFormula});
        }
        xml.skipElement();
    });
}

// What a table cell's attributes say, turned into values at once: their views die with the
// next event.
struct OdsWorkbook::CellAttributes {
    std::uint64_t repeat = 1;
    ValueType type = ValueType::None;
    bool ownStyle = false, haveValue = false, haveRaw = false, haveString = false, error = false;
    bool valueGiven = false, haveFormula = false;  // any of the value attributes; a table:formula
    bool malformed = false, unholdable = false;    // a value no number reads from; one no cell holds
    std::uint64_t matrixColumns = 0, matrixRows = 0;
    std::uint32_t style = 0;
    double number = 0;
    bool boolean = false;
};

// A cell's record as it goes into the journal.
struct OdsWorkbook::CellRecord {
    std::uint8_t kind = kKindText;
    const std::string* text = nullptr;  // a text cell's value, an error's text
    bool displayed = false;
    bool compute = false;
};

OdsWorkbook::RowCells OdsWorkbook::readRow(xml::XmlPullParser& xml, std::uint64_t row,
                                           const std::vector<ColumnRun>& columns) {
    RowCells out;
    rowBytes_.clear();
    std::uint64_t rowBytes = 0;  // what the row's cells hold once expanded
    std::optional<std::uint32_t> rowStyle;
    if (const auto* style = xml.attribute(kTable, "default-cell-style-name")) rowStyle = styleOf(*style);
    std::uint64_t column = 0;
    // The cell's attributes and paragraphs read, the cell goes in the row's records.
    auto place = [&](const CellAttributes& cell, bool paragraphs) {
        const std::uint64_t repeat = cell.repeat;
        // A number that does not read is shown as the text the producer displayed for it; with
        // no such text, nothing says what the cell holds.
        if (cell.malformed && text_.empty())
            throw CorruptWorkbook("The number \"" + numberText_.substr(0, 64) + "\" is invalid", where(row, column));
        const auto record = recordOf(cell, paragraphs);
        if (!record) {
            column = std::min<std::uint64_t>(column + repeat, 1ull << 50);
            return;
        }
        if (column + repeat > kMaxColumns)
            throw LimitExceeded("The sheet has values beyond its last column, XFD",
                                where(row, std::min<std::uint64_t>(column + repeat - 1, kMaxColumns)));
        const CellRecord r = displayedIn(*record, cell, paragraphs,
                                         cell.ownStyle ? cell.style
                                         : rowStyle    ? *rowStyle
                                                       : columnStyle(columns, column));
        const std::uint64_t bytes = 16 + (r.kind == kKindNumber || r.kind == kKindBoolean ? 8 : r.text->size()) +
                                    (r.displayed ? text_.size() : 0) + (r.compute ? formula_.size() : 0);
        rowBytes += bytes * repeat;
        if (rowBytes > kMaxRowBytes)
            throw LimitExceeded("A row's cells hold more than " + std::to_string(kMaxRowBytes >> 20) +
                                    " MiB of text once repeated",
                                where(row, column));
        out.records += appendRecords(r, cell, column, rowStyle, columns);
        out.expanded += repeat;
        out.copies += repeat - 1;
        column += repeat;
    };
    using Event = xml::XmlPullParser::Event;
    const std::size_t depth = xml.depth();
    for (;;) {
        // Most cells are flat, a few attributes and a paragraph of plain text: read in one step,
        // they cost a fraction of their five events. Anything else is left to the events.
        if (xml.readQualifiedFlatElement(flat_)) {
            const bool covered = flat_.ns == kTable && named(flat_.local, "covered-table-cell");
            if (!covered && !(flat_.ns == kTable && named(flat_.local, "table-cell"))) continue;  // skipped
            const CellAttributes cell = readCellAttributes({flat_.attributes.data(), flat_.attributeCount}, covered);
            if (covered) column = std::min<std::uint64_t>(column + cell.repeat, 1ull << 50);
            else place(cell, flatParagraphs(flat_, text_));
            continue;
        }
        const Event e = xml.next();
        if (e == Event::EndElement && xml.depth() < depth) return out;
        if (e != Event::StartElement) continue;
        const bool covered = isElement(xml, kTable, "covered-table-cell");
        if (!covered && !isElement(xml, kTable, "table-cell")) {
            xml.skipElement();
            continue;
        }
        const CellAttributes cell = readCellAttributes(xml.attributes(), covered);
        if (covered) {
            // A covered cell lies under a merged one: whatever it holds is not shown.
            column = std::min<std::uint64_t>(column + cell.repeat, 1ull << 50);
            xml.skipElement();
            continue;
        }
        place(cell, readParagraphs(xml, text_));
    }
}

// A covered cell's value is never read: it lies under a merged one.
OdsWorkbook::CellAttributes OdsWorkbook::readCellAttributes(std::span<const xml::XmlAttribute> attributes,
                                                            bool covered) {
    CellAttributes c;
    std::string_view valueText, dateText, timeText, booleanText, formulaText;
    for (const xml::XmlAttribute& a : attributes) {
        if (a.ns == kTable) {
            if (named(a.local, "number-columns-repeated")) c.repeat = parseRepeat(a.value);
            else if (named(a.local, "style-name")) c.ownStyle = true, c.style = styleOf(a.value);
            else if (named(a.local, "formula")) formulaText = a.value, c.haveFormula = true;
            else if (named(a.local, "number-matrix-columns-spanned")) c.matrixColumns = parseRepeat(a.value);
            else if (named(a.local, "number-matrix-rows-spanned")) c.matrixRows = parseRepeat(a.value);
        } else if (a.ns == kOffice) {
            if (named(a.local, "value-type")) {
                const std::string_view v = a.value;
                if (named(v, "float") || named(v, "percentage") || named(v, "currency")) c.type = ValueType::Float;
                else if (named(v, "string")) c.type = ValueType::String;
                else if (named(v, "date")) c.type = ValueType::Date;
                else if (named(v, "time")) c.type = ValueType::Time;
                else if (named(v, "boolean")) c.type = ValueType::Boolean;
                continue;
            }
            c.valueGiven = true;
            if (named(a.local, "value")) valueText = a.value, c.haveValue = true;
            else if (named(a.local, "date-value")) dateText = a.value;
            else if (named(a.local, "time-value")) timeText = a.value;
            else if (named(a.local, "boolean-value")) booleanText = a.value;
            else if (named(a.local, "string-value")) rawValue_.assign(a.value), c.haveString = true;
            else c.valueGiven = false;
        } else if (a.ns == kCalcext && named(a.local, "value-type") && named(a.value, "error")) {
            c.error = true;
        }
    }
    if (covered) return c;
    // Only a formula without a value can need computing: the others are not copied.
    if (c.haveFormula && !c.valueGiven) formula_.assign(formulaText);
    switch (c.type) {
    case ValueType::Float:
        if (c.haveValue) {
            numberText_.assign(valueText);
            if (const auto v = parseNumber(valueText)) c.number = *v;
            else if (isUnholdableNumber(valueText)) c.unholdable = true, c.haveValue = false;
            else c.malformed = true, c.haveValue = false;
        }
        break;
    case ValueType::Date:
        if (const auto v = parseDateValue(dateText, dates_)) c.number = *v, c.haveValue = true;
        else rawValue_.assign(dateText), c.haveRaw = !dateText.empty();
        break;
    case ValueType::Time:
        if (const auto v = parseDuration(timeText)) c.number = *v, c.haveValue = true;
        else rawValue_.assign(timeText), c.haveRaw = !timeText.empty();
        break;
    case ValueType::Boolean:
        // Other producers write a number; any but zero is TRUE, as LibreOffice reads it. The
        // paragraph, when there is one, shows what the producer displayed.
        if (booleanText == "true") c.boolean = true;
        else if (booleanText == "false") c.boolean = false;
        else c.boolean = parseNumber(booleanText).value_or(0) != 0;
        break;
    default: break;
    }
    return c;
}

// What the journal keeps of a cell, once its paragraphs are read into text_; nothing for a cell
// without a value.
std::optional<OdsWorkbook::CellRecord> OdsWorkbook::recordOf(const CellAttributes& c, bool paragraphs) {
    CellRecord r;
    r.text = &rawValue_;
    // A formula the file holds no result for is the formula engine's to compute.
    r.compute = c.haveFormula && !c.valueGiven && !paragraphs;
    if (c.error || c.unholdable) {
        r.kind = kKindError;
        if (c.unholdable) text_ = "#NUM!";
        else if (text_.empty()) text_ = "#VALUE!";
        r.text = &text_;
    } else if ((c.type == ValueType::Float || c.type == ValueType::Date || c.type == ValueType::Time) && c.haveValue) {
        r.kind = kKindNumber;
    } else if (c.type == ValueType::Boolean) {
        r.kind = kKindBoolean;
    } else if (c.type == ValueType::String) {
        if (!c.haveString) r.text = &text_;
    } else if (paragraphs && !text_.empty()) {
        r.text = &text_;  // no type (or one without its value): the text is the value
    } else if (c.haveRaw) {
        // a date or time no serial can hold stays readable
    } else if (r.compute) {
        r.text = &text_;  // its placeholder until computed: empty text
    } else {
        return std::nullopt;
    }
    return r;
}

// The paragraphs are the text the producing program displayed. A number in General whose
// paragraph merely spells the number is left to the renderer, which writes General one way for
// every format (programs differ there: "1E+020" against "1E+20").
OdsWorkbook::CellRecord OdsWorkbook::displayedIn(CellRecord r, const CellAttributes& c, bool paragraphs,
                                                 std::uint32_t shownStyle) const {
    if (!paragraphs) return r;
    if (r.kind == kKindNumber)
        r.displayed = !(generalCode_[shownStyle] && (text_ == numberText_ || parseNumber(text_) == c.number));
    else if (r.kind == kKindBoolean) r.displayed = true;
    else if (r.kind == kKindText) r.displayed = r.text != &text_ && text_ != *r.text;
    return r;
}

std::uint32_t OdsWorkbook::columnStyle(const std::vector<ColumnRun>& columns, std::uint64_t at) {
    auto run = std::upper_bound(columns.begin(), columns.end(), at,
                                [](std::uint64_t c, const ColumnRun& r) { return c < r.first; });
    return run == columns.begin() ? 0u : std::prev(run)->style;
}

// A cell without a style of its own takes the row's default, else its column's, which may change
// within a repeat: the cell is then written once per column run. Returns the records written.
std::uint64_t OdsWorkbook::appendRecords(const CellRecord& r, const CellAttributes& c, std::uint64_t column,
                                         std::optional<std::uint32_t> rowStyle, const std::vector<ColumnRun>& columns) {
    auto write = [&](std::uint64_t at, std::uint64_t count, std::uint32_t cellStyle) {
        // The fixed fields, a number's value among them, go in with one append.
        char head[3 * kLongestVarint + 1 + sizeof c.number];
        char* end = encodeVarint(encodeVarint(encodeVarint(head, at), count), cellStyle);
        *end++ = static_cast<char>(r.kind | (r.displayed ? kDisplayedFlag : 0) | (r.compute ? kFormulaFlag : 0));
        if (r.kind == kKindNumber) {
            std::memcpy(end, &c.number, sizeof c.number);
            end += sizeof c.number;
        } else if (r.kind == kKindBoolean) {
            *end++ = static_cast<char>(c.boolean ? 1 : 0);
        }
        rowBytes_.append(head, static_cast<std::size_t>(end - head));
        if (r.kind != kKindNumber && r.kind != kKindBoolean) appendString(rowBytes_, *r.text);
        if (r.displayed) appendString(rowBytes_, text_);
        if (r.compute) {
            appendString(rowBytes_, formula_);
            appendVarint(rowBytes_, c.matrixColumns);
            appendVarint(rowBytes_, c.matrixRows);
        }
    };
    if (c.ownStyle || rowStyle || columns.empty()) {
        write(column, c.repeat, c.ownStyle ? c.style : rowStyle ? *rowStyle : 0);
        return 1;
    }
    std::uint64_t records = 0;
    auto run = std::upper_bound(columns.begin(), columns.end(), column,
                                [](std::uint64_t first, const ColumnRun& cr) { return first < cr.first; });
    std::uint64_t at = column;
    const std::uint64_t stop = column + c.repeat;
    while (at < stop) {
        const std::uint32_t runStyle = run == columns.begin() ? 0 : std::prev(run)->style;
        const std::uint64_t runEnd = run == columns.end() ? stop : std::min(stop, run->first);
        write(at, runEnd - at, runStyle);
        ++records;
        at = runEnd;
        if (run != columns.end()) ++run;
    }
    return records;
}

// Reads a cell's content through its end tag: its paragraphs, joined by line feeds, into
// `text`. Returns whether it had any paragraph. Annotations (comments) are not cell text.
bool OdsWorkbook::readParagraphs(xml::XmlPullParser& xml, std::string& text) {
    text.clear();
    bool any = false;
    xml::forEachStart(xml, [&] {
        if (isElement(xml, kText, "p") || isElement(xml, kText, "h")) {
            if (any) text += '\n';
            any = true;
            appendParagraph(xml, text);
        } else {
            xml.skipElement();
        }
    });
    return any;
}

// readParagraphs for a cell read in one step: its children are paragraphs of plain text or
// elements that hold no cell text.
bool OdsWorkbook::flatParagraphs(const xml::QualifiedFlatElement& cell, std::string& text) {
    text.clear();
    bool any = false;
    for (std::size_t i = 0; i < cell.childCount; ++i) {
        const xml::QualifiedFlatElement::Child& child = cell.children[i];
        if (child.ns != kText || !(named(child.local, "p") || named(child.local, "h"))) continue;
        if (any) text += '\n';
        any = true;
        if (text.size() + child.text.size() > kMaxCellText) cellTextTooLong();
        text += child.text;
    }
    return any;
}

void OdsWorkbook::cellTextTooLong() const {
    throw LimitExceeded("A cell's text is longer than the " + std::to_string(kMaxCellText >> 20) + " MiB allowed",
                        part_ + ", sheet \"" + (sheets_.empty() ? std::string() : sheets_.back().name) + "\"");
}

void OdsWorkbook::appendParagraph(xml::XmlPullParser& xml, std::string& text) {
    auto room = [&](std::size_t more) {
        if (text.size() + more > kMaxCellText) cellTextTooLong();
    };
    auto onText = [&] {
        room(xml.text().size());
        text += xml.text();
    };
    xml::forEachStart(
        xml,
        [&] {
            if (xml.ns() != kText) {
                xml.skipElement();  // office:annotation, drawings and the like
                return;
            }
            const std::string_view local = xml.local();
            if (named(local, "s")) {
                const auto* c = xml.attribute(kText, "c");
                const std::uint64_t count = c ? parseRepeat(*c) : 1;
                room(static_cast<std::size_t>(std::min<std::uint64_t>(count, kMaxCellText + 1)));
                text.append(static_cast<std::size_t>(count), ' ');
            } else if (named(local, "tab")) {
                room(1);
                text += '\t';
            } else if (named(local, "line-break")) {
                room(1);
                text += '\n';
            } else if (named(local, "note") || named(local, "ruby-text")) {
                xml.skipElement();  // a footnote's body and a ruby's annotation are not the cell's text
            }
            // Spans, links and text fields: their content is the text, read on.
        },
        onText);
}

// A formula cell's formula as the journal holds it, written for the cell at (row, column).
std::shared_ptr<const FormulaSource> replayFormula(Journal::Reader& r, std::uint64_t row, std::uint64_t column) {
    auto source = std::make_shared<FormulaSource>();
    source->dialect = FormulaSource::Dialect::OpenFormula;
    r.string(source->text);
    const std::uint64_t columns = r.varint(), rows = r.varint();
    source->anchorRow = static_cast<std::uint32_t>(row);
    source->anchorColumn = static_cast<std::uint32_t>(column);
    if (columns > 0 || rows > 0) {
        source->array = true;
        source->arrayLastRow = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(row + std::max<std::uint64_t>(rows, 1) - 1, kMaxRows - 1));
        source->arrayLastColumn = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(column + std::max<std::uint64_t>(columns, 1) - 1, kMaxColumns - 1));
    }
    return source;
}

// A repeated cell is the same relative formula in every copy: each copy's is written for itself.
void reanchor(Cell& cell, std::uint64_t row) {
    if (!cell.formula) return;
    if (cell.formula->anchorRow == row && cell.formula->anchorColumn == cell.column) return;
    auto source = std::make_shared<FormulaSource>(*cell.formula);
    source->anchorRow = static_cast<std::uint32_t>(row);
    source->anchorColumn = cell.column;
    if (source->array) {
        source->arrayLastRow = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(source->arrayLastRow - cell.formula->anchorRow + row, kMaxRows - 1));
        source->arrayLastColumn = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(source->arrayLastColumn - cell.formula->anchorColumn + cell.column,
                                    kMaxColumns - 1));
    }
    cell.formula = std::move(source);
}

void OdsWorkbook::streamCells(std::size_t sheet, CellSink& sink) {
    if (sheet >= extents_.size()) throw std::out_of_range("sheet index " + std::to_string(sheet) + " out of range");
    Journal::Reader r(journal_, extents_[sheet].begin, extents_[sheet].end);
    while (!r.atEnd()) {
        const std::uint64_t row = r.varint();
        const std::uint64_t repeat = r.varint();
        const std::uint64_t records = r.varint();
        std::size_t count = 0;
        for (std::uint64_t i = 0; i < records; ++i) {
            const std::uint64_t column = r.varint();
            const std::uint64_t copies = r.varint();
            const auto style = static_cast<std::uint32_t>(r.varint());
            const std::uint8_t kind = r.byte();
            if (column + copies > kMaxColumns || count + copies > kMaxColumns) damaged();
            if (cells_.size() < count + 1) cells_.resize(count + 1);
            Cell& cell = cells_[count];
            cell.column = static_cast<std::uint32_t>(column);
            cell.style = style;
            switch (kind & 0x0F) {
            case kKindNumber: cell.value = Number{r.number()}; break;
            case kKindBoolean: cell.value = Boolean{r.byte() != 0}; break;
            case kKindText: r.string(textOf(cell.value)); break;
            default:
                if (!std::holds_alternative<Error>(cell.value)) cell.value = Error{};
                r.string(std::get<Error>(cell.value).text);
                break;
            }
            cell.displayedGiven = (kind & kDisplayedFlag) != 0;
            if (cell.displayedGiven) r.string(cell.displayed);
            else cell.displayed.clear();
            if (kind & kFormulaFlag) cell.formula = replayFormula(r, row, column);
            else if (cell.formula) cell.formula.reset();
            ++count;
            if (copies > 1) {
                cells_.resize(std::max(cells_.size(), count + copies - 1));
                for (std::uint64_t k = 1; k < copies; ++k, ++count) {
                    cells_[count] = cells_[count - k];
                    cells_[count].column = static_cast<std::uint32_t>(column + k);
                    reanchor(cells_[count], row);
                }
            }
        }
        // The sink may reorder or move from the cells it is handed, so a repeated row is
        // handed a fresh copy each time.
        if (repeat > 1) pristine_.assign(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(count));
        for (std::uint64_t k = 0; k < repeat; ++k) {
            if (k > 0) {
                std::copy(pristine_.begin(), pristine_.end(), cells_.begin());
                for (std::size_t i = 0; i < count; ++i) reanchor(cells_[i], row + k);
            }
            if (!sink.group(static_cast<std::uint32_t>(row + k), std::span<Cell>(cells_.data(), count))) return;
        }
    }
}

}  // namespace

std::unique_ptr<WorkbookReader> openOdsPackage(std::unique_ptr<zip::ZipArchive> archive) {
    return std::make_unique<OdsWorkbook>(std::move(archive));
}

bool isFlatOpenDocument(ByteSource& source) {
    // The document element's start tag, namespace declarations and all, comes within the first
    // few KiB; a document that does not get there that soon is no flat OpenDocument file.
    constexpr std::uint64_t kHeadLimit = 64u << 10;
    SourceInput input(source, kHeadLimit);
    xml::XmlPullParser xml(input, "head", odfVocabulary());
    try {
        return xml.next() == xml::XmlPullParser::Event::StartElement && xml.is(kOffice, "document");
    } catch (const EngineError&) {
        return false;
    }
}

std::unique_ptr<WorkbookReader> openFlatOds(std::unique_ptr<ByteSource> source, std::string label) {
    return std::make_unique<OdsWorkbook>(std::move(source), std::move(label));
}

}  // namespace carrowind::engine
