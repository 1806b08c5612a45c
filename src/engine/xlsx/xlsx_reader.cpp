#include "engine/xlsx/xlsx_reader.h"

#include "engine/core/errors.h"
#include "engine/core/row_grouper.h"
#include "engine/core/shared_strings.h"
#include "engine/core/text_scan.h"
#include "engine/numfmt/builtin_formats.h"
#include "engine/package/package.h"
#include "engine/xlsx/xlsx_values.h"
#include "engine/xml/xml_pull.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

namespace carrowind::engine {

namespace {

using xml::XmlPullParser;
using Event = XmlPullParser::Event;

// The namespaces of SpreadsheetML parts, each under its transitional and its strict URI.
namespace Ns {
constexpr xml::Ns None = xml::kNoNamespace;
constexpr xml::Ns Main = package::kFirstFormatNamespace;
constexpr xml::Ns DocumentRels = package::kFirstFormatNamespace + 1;
}  // namespace Ns

const xml::Vocabulary& spreadsheetVocabulary() {
    static const xml::Vocabulary v = [] {
        xml::Vocabulary out;
        out.add("http://schemas.openxmlformats.org/spreadsheetml/2006/main", Ns::Main)
            .add("http://purl.oclc.org/ooxml/spreadsheetml/main", Ns::Main)
            .add("http://schemas.openxmlformats.org/officeDocument/2006/relationships", Ns::DocumentRels)
            .add("http://purl.oclc.org/ooxml/officeDocument/relationships", Ns::DocumentRels);
        return out;
    }();
    return v;
}

constexpr std::size_t kMaxStyles = 1u << 20;
// What the formula engine is handed beside the cells, held to sizes no real workbook nears.
constexpr std::size_t kMaxDefinedNames = 1u << 16;
constexpr std::size_t kMaxExternalBooks = 1u << 10;
constexpr std::size_t kMaxExternalCells = 1u << 22;

// What every read of a sheet needs of the workbook.
struct WorkbookTables {
    SharedStrings strings;
    DateSystem dates = DateSystem::Date1900;
    // The workbook asks to be calculated in full when opened: its cached values are placeholders.
    bool calculateOnLoad = false;
};

// Appends the text of a rich string (<si> or <is>): plain <t> and the runs' <t>, without the
// phonetic guides, which are annotations rather than part of the value.
void readRichText(XmlPullParser& xml, std::string& into) {
    auto readText = [&] {
        if (xml.is(Ns::Main, "t")) xml.readElementText(into);
        else xml.skipElement();
    };
    xml::forEachStart(xml, [&] {
        if (xml.is(Ns::Main, "r")) xml::forEachStart(xml, readText);
        else readText();
    });
}

class XlsxWorkbook final : public WorkbookReader {
public:
    explicit XlsxWorkbook(std::unique_ptr<package::Package> package)
        : package_(std::move(package)), label_(package_->label()) {
        openPackage();
    }

    const std::vector<SheetInfo>& sheets() const override { return sheets_; }
    DateSystem dateSystem() const override { return tables_.dates; }
    std::string_view numberFormat(std::uint32_t style) const override { return formats_.code(style); }
    std::vector<DefinedName> definedNames() const override { return names_; }
    std::vector<ExternalBook> externalBooks() const override { return externals_; }

protected:
    void streamCells(std::size_t sheet, CellSink& sink) override;
    std::uint64_t sheetSizeHint(std::size_t sheet) const override {
        const zip::ZipEntry* entry = parts_.at(sheet).entry;
        return entry ? entry->uncompressedSize : 0;
    }

private:
    // Sheets as <sheets> lists them; defined names number sheets in this order.
    using Listed = package::ListedSheet;
    // A defined name before its sheet number is known as an index into sheets_.
    struct ListedName {
        DefinedName name;
        std::optional<std::size_t> listedSheet;
    };

    void openPackage();
    void readWorkbook(const std::string& part);
    void readWorkbookPart(const std::string& part, std::vector<Listed>& listed, std::vector<ListedName>& names,
                          std::vector<std::string>& externalIds);
    void placeSheets(const std::string& part, const package::Relationships& rels, const std::vector<Listed>& listed,
                     std::vector<ListedName>& names);
    void readExternalBook(const std::string& part);
    void readSharedStrings(const zip::ZipEntry& entry);
    void readStyles(const zip::ZipEntry& entry);

    std::unique_ptr<package::Package> package_;
    std::string label_;
    std::vector<SheetInfo> sheets_;
    std::vector<package::SheetPart> parts_;
    WorkbookTables tables_;
    CellFormatCodes formats_;
    std::vector<DefinedName> names_;
    std::vector<ExternalBook> externals_;

    // Reused across rows and reads so that streaming a sheet allocates nothing per cell.
    RowGrouper grouper_;
    std::string value_;
};

void XlsxWorkbook::openPackage() {
    const std::string workbookPart = package_->mainPart();
    if (workbookPart.empty()) throw CorruptWorkbook("The package names no main document; it holds no workbook", label_);
    if (!package_->find(workbookPart))
        throw CorruptWorkbook("The workbook part \"" + workbookPart + "\" is missing from the package", workbookPart);
    readWorkbook(workbookPart);
}

void XlsxWorkbook::readWorkbook(const std::string& part) {
    const package::Relationships rels = package_->relationships(part);
    std::vector<Listed> listed;
    std::vector<ListedName> names;
    std::vector<std::string> externalIds;
    readWorkbookPart(part, listed, names, externalIds);
    placeSheets(part, rels, listed, names);
    for (const std::string& id : externalIds) {
        // A link whose part is gone leaves its formulas nothing to see; the workbook still opens.
        const auto it = rels.find(id);
        if (it != rels.end() && !it->second.external && package_->find(it->second.target))
            readExternalBook(it->second.target);
    }
    package_->readTableParts(
        rels, [&](const zip::ZipEntry& entry) { readSharedStrings(entry); },
        [&](const zip::ZipEntry& entry) { readStyles(entry); });
}

void XlsxWorkbook::readWorkbookPart(const std::string& part, std::vector<Listed>& listed,
                                    std::vector<ListedName>& names, std::vector<std::string>& externalIds) {
    const std::string xmlText = package_->readPart(part);
    xml::StringXmlInput input(xmlText);
    XmlPullParser xml(input, part, spreadsheetVocabulary());
    if (xml.next() != Event::StartElement || !xml.is(Ns::Main, "workbook"))
        throw UnsupportedFormat("The main part \"" + part + "\" is not a spreadsheet workbook", part);
    auto isTrue = [](const std::string_view* v) { return v && (*v == "1" || *v == "true"); };
    for (Event e = xml.next(); e != Event::EndOfDocument; e = xml.next()) {
        if (e != Event::StartElement || xml.ns() != Ns::Main) continue;
        const std::string_view local = xml.local();
        if (local == "workbookPr") {
            if (isTrue(xml.attribute(Ns::None, "date1904"))) tables_.dates = DateSystem::Date1904;
        } else if (local == "calcPr") {
            tables_.calculateOnLoad = isTrue(xml.attribute(Ns::None, "fullCalcOnLoad"));
        } else if (local == "sheet") {
            const auto* name = xml.attribute(Ns::None, "name");
            const auto* rid = xml.attribute(Ns::DocumentRels, "id");
            if (!name) throw CorruptWorkbook("A sheet in the workbook lacks its name", part);
            SheetVisibility visibility = SheetVisibility::Visible;
            if (const auto* state = xml.attribute(Ns::None, "state")) {
                if (*state == "hidden") visibility = SheetVisibility::Hidden;
                else if (*state == "veryHidden") visibility = SheetVisibility::VeryHidden;
            }
            listed.push_back({std::string(*name), rid ? std::string(*rid) : std::string(), visibility});
        } else if (local == "definedName") {
            const auto* name = xml.attribute(Ns::None, "name");
            const auto* sheet = xml.attribute(Ns::None, "localSheetId");
            if (!name || names.size() >= kMaxDefinedNames) {
                xml.skipElement();
                continue;
            }
            ListedName n{DefinedName{std::string(*name), std::nullopt, {}, FormulaSource::Dialect::Excel}, {}};
            if (sheet) {
                const auto index = xlsx::parseIndex(*sheet);
                if (!index) throw CorruptWorkbook("The defined name \"" + n.name.name + "\" names no sheet", part);
                n.listedSheet = *index;
            }
            xml.readElementText(n.name.formula);
            names.push_back(std::move(n));
        } else if (local == "externalReference") {
            if (const auto* rid = xml.attribute(Ns::DocumentRels, "id"); rid && externalIds.size() < kMaxExternalBooks)
                externalIds.emplace_back(*rid);
        } else if (local == "extLst") {
            xml.skipElement();
        }
    }
}

// Gives each listed sheet its part, and each sheet-scoped name its index among the sheets kept.
void XlsxWorkbook::placeSheets(const std::string& part, const package::Relationships& rels,
                               const std::vector<Listed>& listed, std::vector<ListedName>& names) {
    const auto kept = package_->placeSheets(listed, rels, part, sheets_, parts_);
    for (ListedName& n : names) {
        if (n.listedSheet) {
            // A name scoped to a sheet that was left out goes with it.
            if (*n.listedSheet >= kept.size() || !kept[*n.listedSheet]) continue;
            n.name.sheet = kept[*n.listedSheet];
        }
        names_.push_back(std::move(n.name));
    }
}

// The cached values of a linked workbook (xl/externalLinks/externalLinkN.xml).
void XlsxWorkbook::readExternalBook(const std::string& part) {
    const zip::ZipEntry& entry = package_->require(part, "external link");
    package_->checkInflatedSize(entry, package::kMaxPartSize);
    const package::Relationships rels = package_->relationships(part);
    package::PartXmlInput input(package_->archive(), entry);
    XmlPullParser xml(input, part, spreadsheetVocabulary());
    ExternalBook book;
    std::optional<std::uint32_t> sheet;
    std::uint64_t cells = 0;
    for (const ExternalBook& b : externals_) cells += b.cells.size();
    for (Event e = xml.next(); e != Event::EndOfDocument; e = xml.next()) {
        if (e != Event::StartElement || xml.ns() != Ns::Main) continue;
        const std::string_view local = xml.local();
        if (local == "externalBook") {
            if (const auto* rid = xml.attribute(Ns::DocumentRels, "id"))
                if (const auto it = rels.find(std::string(*rid)); it != rels.end()) book.target = it->second.target;
        } else if (local == "sheetName") {
            const auto* name = xml.attribute(Ns::None, "val");
            if (book.sheetNames.size() < kMaxDefinedNames) book.sheetNames.emplace_back(name ? *name : "");
        } else if (local == "sheetData") {
            const auto* id = xml.attribute(Ns::None, "sheetId");
            sheet = id ? xlsx::parseIndex(*id) : std::nullopt;
        } else if (local == "cell" && sheet) {
            const auto* ref = xml.attribute(Ns::None, "r");
            const auto* type = xml.attribute(Ns::None, "t");
            xlsx::CellReference at;
            if (!ref || xlsx::parseCellReference(*ref, at) != xlsx::ReferenceStatus::Ok) continue;
            const std::string t = type ? std::string(*type) : "n";
            std::string text;
            bool hasValue = false;
            xml::forEachStart(xml, [&] {
                if (xml.is(Ns::Main, "v")) hasValue = true, xml.readElementText(text);
                else xml.skipElement();
            });
            if (!hasValue) continue;
            if (++cells > kMaxExternalCells)
                throw LimitExceeded("The workbook's links cache more than " + std::to_string(kMaxExternalCells) +
                                        " cells",
                                    part);
            CellValue value = Text{text};
            if (t == "n") {
                if (const auto v = parseNumber(text)) value = Number{*v};
            } else if (t == "b") {
                value = Boolean{text == "1" || text == "true"};
            } else if (t == "e") {
                value = Error{text};
            } else {
                xlsx::unescapeXString(std::get<Text>(value).value);
            }
            book.cells.push_back({*sheet, at.row, at.column, std::move(value)});
        }
    }
    externals_.push_back(std::move(book));
}

void XlsxWorkbook::readSharedStrings(const zip::ZipEntry& entry) {
    package::PartXmlInput input(package_->archive(), entry);
    XmlPullParser xml(input, entry.name, spreadsheetVocabulary());
    std::string text;
    for (Event e = xml.next(); e != Event::EndOfDocument; e = xml.next()) {
        if (e != Event::StartElement || !xml.is(Ns::Main, "si")) continue;
        text.clear();
        readRichText(xml, text);
        xlsx::unescapeXString(text);
        tables_.strings.open() += text;
        tables_.strings.close(entry.name);
    }
}

void XlsxWorkbook::readStyles(const zip::ZipEntry& entry) {
    package::PartXmlInput input(package_->archive(), entry);
    XmlPullParser xml(input, entry.name, spreadsheetVocabulary());
    std::unordered_map<std::uint32_t, std::string> custom;
    std::vector<std::uint32_t> xfFormats;
    for (Event e = xml.next(); e != Event::EndOfDocument; e = xml.next()) {
        if (e != Event::StartElement || xml.ns() != Ns::Main) continue;
        if (xml.local() == "numFmt") {
            const auto* id = xml.attribute(Ns::None, "numFmtId");
            const auto* code = xml.attribute(Ns::None, "formatCode");
            if (!id || !code) continue;
            const auto value = xlsx::parseIndex(*id);
            if (!value)
                throw CorruptWorkbook("A number format has the invalid id \"" + std::string(*id) + "\"", entry.name);
            if (custom.size() >= kMaxStyles)
                throw LimitExceeded("The workbook defines too many number formats", entry.name);
            custom[*value] = std::string(*code);
        } else if (xml.local() == "cellXfs") {
            xml::forEachStart(xml, [&] {
                if (!xml.is(Ns::Main, "xf")) {
                    xml.skipElement();
                    return;
                }
                if (xfFormats.size() >= kMaxStyles)
                    throw LimitExceeded("The workbook defines more than " + std::to_string(kMaxStyles) + " cell styles",
                                        entry.name);
                std::uint32_t format = 0;
                if (const auto* id = xml.attribute(Ns::None, "numFmtId")) {
                    const auto value = xlsx::parseIndex(*id);
                    if (!value)
                        throw CorruptWorkbook("A cell style has the invalid number format id \"" + std::string(*id) +
                                                  "\"",
                                              entry.name);
                    format = *value;
                }
                xfFormats.push_back(format);
                xml.skipElement();
            });
        } else if (xml.local() == "cellStyleXfs" || xml.local() == "dxfs" || xml.local() == "extLst") {
            xml.skipElement();
        }
    }
    formats_ = CellFormatCodes(custom, xfFormats);
}

// What a cell's attributes say its value text is.
enum class CellType : std::uint8_t { Number, SharedString, FormulaString, InlineString, Boolean, Error, Date };

// Where a cell goes, what it holds and how it looks, from its attributes; read before its
// children, whose events end the attributes' views.
struct CellPlace {
    std::uint32_t row = 0, column = 0, style = 0;
    CellType type = CellType::Number;
};

// What a cell's <f> says. A shared formula is written out once, on its master (the cell with
// ref=); the other cells of the range carry only its index.
struct FormulaTag {
    enum class Kind : std::uint8_t { None, Normal, Shared, Array, DataTable };
    Kind kind = Kind::None;
    std::optional<std::uint32_t> shareIndex;
    std::optional<xlsx::CellReference> rangeEnd;  // the last cell of ref=
    std::string text;

    // Most cells have no <f>: the other fields are only read after take().
    void reset() { kind = Kind::None; }
    // Takes the attributes of an <f>; its text follows separately.
    void take(std::span<const xml::XmlAttribute> attributes) {
        kind = Kind::Normal;
        shareIndex.reset();
        rangeEnd.reset();
        text.clear();
        for (const xml::XmlAttribute& a : attributes) {
            if (a.ns != Ns::None) continue;
            if (xml::sameName(a.local, "t")) {
                if (a.value == "shared") kind = Kind::Shared;
                else if (a.value == "array") kind = Kind::Array;
                else if (a.value == "dataTable") kind = Kind::DataTable;
            } else if (xml::sameName(a.local, "si")) {
                shareIndex = xlsx::parseIndex(a.value);
            } else if (xml::sameName(a.local, "ref")) {
                // A malformed range only costs the formula its extent: the cached values stand.
                const std::string_view last = a.value.substr(a.value.find(':') + 1);
                xlsx::CellReference ref;
                if (xlsx::parseCellReference(last, ref) == xlsx::ReferenceStatus::Ok) rangeEnd = ref;
            }
        }
    }
};

// One read of a worksheet part: its cells go to the sink one group per run of cells of a row.
class SheetStream {
public:
    SheetStream(package::Package& package, const zip::ZipEntry& entry, const WorkbookTables& tables,
                RowGrouper& grouper, std::string& value)
        : entry_(entry),
          input_(package.archive(), entry),
          xml_(input_, entry.name, spreadsheetVocabulary()),
          tables_(tables),
          grouper_(grouper),
          value_(value) {}

    void run();

private:
    enum class Plain { Taken, NotPlain, Stop };
    // Inline, as the steps below: one call per cell, and the place handed on through memory,
    // cost more than the work.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    inline Plain
    readPlain();
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    inline Plain
    readPlainCell(const char* p, const char* end, const char* begin);
    Plain readPlainRow(const char* p, const char* end, const char* begin);
    bool readFlatCell(const xml::FlatElement& flat);
    void readRowStart(const std::string_view* r);
    bool readCellEvents();
    // Inline, as addCell and setValue: each cell takes them all, and a call for each, with the
    // place handed back through memory, costs more than the work.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    inline CellPlace
    place(std::span<const xml::XmlAttribute> attributes);
    CellType typeOf(std::string_view text, std::uint32_t row, std::uint32_t column) const;
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    inline bool
    addCell(const CellPlace& at, bool cached, std::string_view value);
    bool addFormulaCell(const CellPlace& at, bool cached, std::string_view value);
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    inline void
    setValue(Cell& cell, const CellPlace& at, std::string_view value);
    std::shared_ptr<const FormulaSource> formulaOf(const CellPlace& at);
    std::string location(std::uint32_t row, std::uint32_t column) const {
        return entry_.name + ", cell " + cellName(row, column);
    }

    const zip::ZipEntry& entry_;
    package::PartXmlInput input_;
    XmlPullParser xml_;
    const WorkbookTables& tables_;
    RowGrouper& grouper_;
    std::string& value_;            // a value's text where it had to be put together
    std::int64_t rowElement_ = -1;  // the number of the last <row>, for rows without r
    std::int64_t lastColumn_ = -1;  // for cells without r
    FormulaTag formula_;
    std::unordered_map<std::uint32_t, std::shared_ptr<const FormulaSource>> shared_;  // by si
};

void SheetStream::run() {
    xml::FlatElement flat;
    for (;;) {
        // Most cells are read whole in one step, straight from the buffer or else through the
        // parser's flat element; the rest go through the events below.
        const Plain plain = readPlain();
        if (plain == Plain::Taken) continue;
        if (plain == Plain::Stop) return;
        if (xml_.readFlatElement(Ns::Main, "c", flat)) {
            if (!readFlatCell(flat)) return;
            continue;
        }
        const Event e = xml_.next();
        if (e == Event::EndOfDocument) break;
        if (e != Event::StartElement) continue;
        if (xml_.depth() == 1) continue;  // the worksheet (or macro sheet) itself
        if (xml_.ns() != Ns::Main) {
            xml_.skipElement();
            continue;
        }
        const std::string_view name = xml_.local();
        if (xml::sameName(name, "sheetData")) continue;
        if (xml::sameName(name, "row")) {
            readRowStart(xml_.attribute(Ns::None, "r"));
        } else if (xml::sameName(name, "c")) {
            if (!readCellEvents()) return;
        } else {
            xml_.skipElement();
        }
    }
    grouper_.flush();
}

// The start tag of a cell as spreadsheet programs write it, from the "<c": r=, s= and t=, the
// last two optional, in any order, each after one space and in quotation marks. Fills `at` and
// leaves `p` at the ">" or "/>"; false for anything else, such as another attribute, a reference
// beyond XFD1048576 or a type longer than a letter, which are left to the parser.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool
passPlainCellTag(const char*& p, const char* end, CellPlace& at) {
    p += 2;
    bool haveRef = false, haveStyle = false, haveType = false;
    while (*p != '>') {
        if (*p == '/') return end - p >= 2 && p[1] == '>' && haveRef;
        if (end - p < 6 || *p != ' ' || p[2] != '=' || p[3] != '"') return false;
        const char name = p[1];
        p += 4;
        if (name == 'r' && !haveRef) {
            xlsx::CellReference ref;
            xlsx::ReferenceStatus status;
            p = xlsx::takeCellReference(p, end, ref, status);
            if (status != xlsx::ReferenceStatus::Ok) return false;
            at.row = ref.row;
            at.column = ref.column;
            haveRef = true;
        } else if (name == 's' && !haveStyle) {
            p = xlsx::takeIndex(p, end, at.style);
            if (!p) return false;
            haveStyle = true;
        } else if (name == 't' && !haveType) {
            haveType = true;
            switch (*p++) {
            case 'n': at.type = CellType::Number; break;
            case 's': at.type = CellType::SharedString; break;
            case 'b': at.type = CellType::Boolean; break;
            case 'e': at.type = CellType::Error; break;
            case 'd': at.type = CellType::Date; break;
            default: return false;
            }
        } else {
            return false;
        }
        if (p == end || *p != '"') return false;
        if (++p == end) return false;
    }
    return haveRef;
}

// <x>text</x> at `p`, x being `name`, its text plain (no reference, carriage return or NUL in
// it): moves `p` past it. Otherwise leaves `p` alone and returns false.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool
passPlainChild(const char*& p, const char* end, char name, std::string_view& text) {
    if (end - p < 3 || p[0] != '<' || p[1] != name || p[2] != '>') return false;
    const char* q = p + 3;
    while (q != end && *q != '<' && *q != '&' && *q != '\r' && *q != '\0') ++q;
    if (end - q < 4 || q[1] != '/' || q[2] != name || q[3] != '>') return false;
    text = std::string_view(p + 3, static_cast<std::size_t>(q - p - 3));
    p = q + 4;
    return true;
}

// The cells and rows as spreadsheet programs write them, read straight from the parser's
// buffer, past white space: what readPlainCell and readPlainRow take, and "</row>". Anything
// else is left to the parser. On a sheet of such cells and rows this takes nearly a third off
// the reading thread's instructions.
SheetStream::Plain SheetStream::readPlain() {
    constexpr std::size_t kWindow = 192;  // the longest element taken, with its leading white space
    const std::string_view in = xml_.buffered(Ns::Main);
    const char* p = in.data();
    const char* const end = p + std::min(in.size(), kWindow);
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
    if (end - p < 6 || p[0] != '<') return Plain::NotPlain;
    if (p[1] == 'c') return readPlainCell(p, end, in.data());
    if (p[1] == 'r') return readPlainRow(p, end, in.data());
    if (std::memcmp(p, "</row>", 6) != 0) return Plain::NotPlain;
    xml_.passBuffered(static_cast<std::size_t>(p - in.data()));
    return xml_.closePlainElement() ? Plain::Taken : Plain::NotPlain;
}

// The cell at `p` ("<c"): the start tag above, then <v>12</v>, <f>A1*2</f><v>24</v>, <f>A1*2</f>
// or nothing, then </c>; or "/>". Not a formula with attributes, nor a reference or line break in
// the text, nor a cell not whole before `end`. `begin` is where the buffered input starts.
SheetStream::Plain SheetStream::readPlainCell(const char* p, const char* end, const char* begin) {
    CellPlace at;
    if (!passPlainCellTag(p, end, at)) return Plain::NotPlain;
    std::string_view value, formula;
    bool cached = false, hasFormula = false;
    if (*p == '/') {
        p += 2;
    } else {
        ++p;
        hasFormula = passPlainChild(p, end, 'f', formula);
        cached = passPlainChild(p, end, 'v', value);
        if (end - p < 4 || std::memcmp(p, "</c>", 4) != 0) return Plain::NotPlain;
        p += 4;
    }
    lastColumn_ = at.column;
    if (hasFormula) {
        formula_.take({});
        formula_.text.assign(formula);
    } else {
        formula_.reset();
    }
    xml_.passBuffered(static_cast<std::size_t>(p - begin));
    return addCell(at, cached, value) ? Plain::Taken : Plain::Stop;
}

// The row start tag at `p` ("<r"): <row r="7" spans="1:10">, its attributes unprefixed, each
// after one space, in quotation marks, their values holding nothing a parser would replace; or
// the same ending "/>". r= is the only one read.
SheetStream::Plain SheetStream::readPlainRow(const char* p, const char* end, const char* begin) {
    if (std::memcmp(p, "<row", 4) != 0) return Plain::NotPlain;
    p += 4;
    std::string_view r;
    bool haveRef = false;
    while (*p == ' ') {
        const char* const name = ++p;
        while (p != end && static_cast<unsigned>((*p | 0x20) - 'a') < 26) ++p;
        if (end - p < 3 || p == name || p[0] != '=' || p[1] != '"') return Plain::NotPlain;
        const std::string_view local(name, static_cast<std::size_t>(p - name));
        if (local == "xmlns") return Plain::NotPlain;
        const char* const value = p += 2;
        while (p != end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '&' && *p != '<') ++p;
        if (end - p < 2 || *p != '"') return Plain::NotPlain;
        if (local == "r") {
            if (haveRef) return Plain::NotPlain;
            haveRef = true;
            r = std::string_view(value, static_cast<std::size_t>(p - value));
        }
        ++p;
    }
    const bool empty = *p == '/';
    if (empty ? end - p < 2 || p[1] != '>' : *p != '>') return Plain::NotPlain;
    readRowStart(haveRef ? &r : nullptr);
    xml_.passBuffered(static_cast<std::size_t>(p + (empty ? 2 : 1) - begin));
    if (!empty) xml_.openPlainElement("row");
    return Plain::Taken;
}

bool SheetStream::readFlatCell(const xml::FlatElement& flat) {
    const CellPlace at = place(std::span(flat.attributes.data(), flat.attributeCount));
    bool hasValue = false;
    std::string_view value;
    formula_.reset();
    for (std::size_t i = 0; i < flat.childCount; ++i) {
        const xml::FlatElement::Child& child = flat.children[i];
        if (!xml::sameName(child.local, "v")) {
            if (xml::sameName(child.local, "f")) {
                formula_.take(std::span(child.attributes.data(), child.attributeCount));
                formula_.text.assign(child.text);
            }
            continue;
        }
        if (hasValue) {  // a second <v> adds to the first, as below
            if (value.data() != value_.data()) value_.assign(value);
            value_.append(child.text);
            value = value_;
        } else {
            value = child.text;
        }
        hasValue = true;
    }
    return addCell(at, hasValue && at.type != CellType::InlineString, value);
}

void SheetStream::readRowStart(const std::string_view* r) {
    if (r) {
        const auto n = xlsx::parseIndex(*r);
        if (!n || *n == 0 || *n > kMaxRows)
            throw CorruptWorkbook("The row number \"" + std::string(*r) + "\" is invalid or beyond row " +
                                      std::to_string(kMaxRows),
                                  entry_.name);
        rowElement_ = static_cast<std::int64_t>(*n) - 1;
    } else {
        ++rowElement_;
        if (rowElement_ >= static_cast<std::int64_t>(kMaxRows))
            throw CorruptWorkbook("The sheet has more than " + std::to_string(kMaxRows) + " rows", entry_.name);
    }
    lastColumn_ = -1;
}

// A cell the fast path could not take: its children one event at a time.
bool SheetStream::readCellEvents() {
    const CellPlace at = place(xml_.attributes());
    bool hasValue = false;
    bool hasInline = false;
    value_.clear();
    formula_.reset();
    xml::forEachStart(xml_, [&] {
        if (xml_.is(Ns::Main, "v")) {
            hasValue = true;
            xml_.readElementText(value_);
        } else if (xml_.is(Ns::Main, "f")) {
            formula_.take(xml_.attributes());
            xml_.readElementText(formula_.text);
        } else if (at.type == CellType::InlineString && xml_.is(Ns::Main, "is")) {
            hasInline = true;
            value_.clear();
            readRichText(xml_, value_);
        } else {
            xml_.skipElement();
        }
    });
    return addCell(at, at.type == CellType::InlineString ? hasInline : hasValue, value_);
}

CellPlace SheetStream::place(std::span<const xml::XmlAttribute> attributes) {
    const std::string_view* refText = nullptr;
    const std::string_view* styleText = nullptr;
    const std::string_view* typeText = nullptr;
    for (const xml::XmlAttribute& a : attributes) {
        if (a.ns != Ns::None || a.local.size() != 1) continue;
        if (a.local[0] == 'r') refText = &a.value;
        else if (a.local[0] == 's') styleText = &a.value;
        else if (a.local[0] == 't') typeText = &a.value;
    }
    CellPlace p;
    if (refText) {
        xlsx::CellReference ref;
        const auto status = xlsx::parseCellReference(*refText, ref);
        if (status == xlsx::ReferenceStatus::OutOfRange)
            throw CorruptWorkbook("The cell reference \"" + std::string(*refText) + "\" lies beyond XFD1048576",
                                  entry_.name);
        if (status != xlsx::ReferenceStatus::Ok)
            throw CorruptWorkbook("The cell reference \"" + std::string(*refText) + "\" is malformed", entry_.name);
        p.row = ref.row;
        p.column = ref.column;
    } else {
        if (rowElement_ < 0) rowElement_ = 0;
        if (lastColumn_ + 1 >= static_cast<std::int64_t>(kMaxColumns))
            throw CorruptWorkbook("A row has cells beyond column XFD", entry_.name);
        p.row = static_cast<std::uint32_t>(rowElement_);
        p.column = static_cast<std::uint32_t>(lastColumn_ + 1);
    }
    lastColumn_ = p.column;
    if (styleText) {
        const auto index = xlsx::parseIndex(*styleText);
        if (!index)
            throw CorruptWorkbook("The style index \"" + std::string(*styleText) + "\" is invalid",
                                  location(p.row, p.column));
        p.style = *index;
    }
    if (typeText) p.type = typeOf(*typeText, p.row, p.column);
    return p;
}

CellType SheetStream::typeOf(std::string_view text, std::uint32_t row, std::uint32_t column) const {
    if (text.size() == 1) {
        switch (text[0]) {
        case 'n': return CellType::Number;
        case 's': return CellType::SharedString;
        case 'b': return CellType::Boolean;
        case 'e': return CellType::Error;
        case 'd': return CellType::Date;
        default: break;
        }
    }
    if (xml::sameName(text, "str")) return CellType::FormulaString;
    if (xml::sameName(text, "inlineStr")) return CellType::InlineString;
    throw CorruptWorkbook("The cell type \"" + std::string(text) + "\" is unknown", location(row, column));
}

// The formula of a cell the engine is to compute, or null: a cell whose value is cached keeps it
// (unless the workbook asks for everything to be calculated on load), and a data table's cells
// are left to their cached values, which is all that can be known of them.
std::shared_ptr<const FormulaSource> SheetStream::formulaOf(const CellPlace& at) {
    using Kind = FormulaTag::Kind;
    const FormulaTag& f = formula_;
    auto own = [&] {
        auto source = std::make_shared<FormulaSource>();
        source->text = f.text;
        source->anchorRow = at.row;
        source->anchorColumn = at.column;
        if (f.kind == Kind::Array) {
            source->array = true;
            source->arrayLastRow = f.rangeEnd ? f.rangeEnd->row : at.row;
            source->arrayLastColumn = f.rangeEnd ? f.rangeEnd->column : at.column;
        }
        return std::shared_ptr<const FormulaSource>(std::move(source));
    };
    if (f.kind != Kind::Shared) return own();
    if (!f.shareIndex) return nullptr;
    if (f.rangeEnd && !f.text.empty()) {
        auto source = own();
        shared_.insert_or_assign(*f.shareIndex, source);
        return source;
    }
    const auto master = shared_.find(*f.shareIndex);
    return master == shared_.end() ? nullptr : master->second;
}

// Whether a value's text is empty or white space alone. Not find_first_not_of, which calls memchr
// for every byte of the text: nearly every value fails at its first byte.
bool isBlank(std::string_view text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

// Stores the cell's value text. Returns false when the consumer wants no more.
bool SheetStream::addCell(const CellPlace& at, bool cached, std::string_view value) {
    // An empty <v/> holds no value, whatever the type; only a formula's cached text may be "".
    if (cached && at.type != CellType::InlineString && at.type != CellType::FormulaString && isBlank(value))
        cached = false;
    if (formula_.kind == FormulaTag::Kind::None) {  // the common case, kept short
        if (!cached) return true;
        Cell* cell = grouper_.add(at.row, at.column, at.style);
        if (!cell) return false;
        setValue(*cell, at, value);
        if (cell->formula) cell->formula.reset();
        return true;
    }
    return addFormulaCell(at, cached, value);
}

bool SheetStream::addFormulaCell(const CellPlace& at, bool cached, std::string_view value) {
    std::shared_ptr<const FormulaSource> formula;
    using Kind = FormulaTag::Kind;
    if (formula_.kind != Kind::DataTable) {
        // A shared master is remembered whether or not its own value is cached: later cells of
        // its range may need it.
        const bool master = formula_.kind == Kind::Shared && formula_.rangeEnd && !formula_.text.empty();
        if (!cached || tables_.calculateOnLoad || master) formula = formulaOf(at);
        if (cached && !tables_.calculateOnLoad) formula.reset();
    }
    if (!cached && !formula) return true;

    Cell* cell = grouper_.add(at.row, at.column, at.style);
    if (!cell) return false;
    if (cached) setValue(*cell, at, value);
    else setText(cell->value, "");
    cell->formula = std::move(formula);
    return true;
}

void SheetStream::setValue(Cell& cell, const CellPlace& at, std::string_view value) {
    auto quoted = [&] { return std::string(value.substr(0, 64)); };
    switch (at.type) {
    case CellType::Number: {
        if (const auto v = parseNumber(value)) cell.value = Number{*v};
        else if (xlsx::isNonFiniteNumber(value)) cell.value = Error{"#NUM!"};
        else throw CorruptWorkbook("The number \"" + quoted() + "\" is invalid", location(at.row, at.column));
        break;
    }
    case CellType::SharedString: {
        const auto index = xlsx::parseIndex(value);
        if (!index)
            throw CorruptWorkbook("The shared string index \"" + quoted() + "\" is invalid",
                                  location(at.row, at.column));
        setText(cell.value, tables_.strings.at(*index, [&] { return location(at.row, at.column); }));
        break;
    }
    case CellType::FormulaString:
    case CellType::InlineString:
        if (value.data() != value_.data()) value_.assign(value);
        xlsx::unescapeXString(value_);
        setText(cell.value, value_);
        break;
    case CellType::Boolean:
        if (value == "1" || value == "true") cell.value = Boolean{true};
        else if (value == "0" || value == "false") cell.value = Boolean{false};
        else if (const auto number = parseNumber(value)) cell.value = Boolean{*number != 0};  // as elsewhere
        else throw CorruptWorkbook("The boolean \"" + quoted() + "\" is invalid", location(at.row, at.column));
        break;
    case CellType::Error: cell.value = Error{std::string(value)}; break;
    case CellType::Date:
        if (const auto serial = xlsx::parseIsoDateTime(value, tables_.dates)) cell.value = Number{*serial};
        else setText(cell.value, value);  // a date the serial numbers cannot reach stays readable as text
        break;
    }
}

// Streams the cells of a sheet part to the sink, one group of cells per run of cells of a row.
void XlsxWorkbook::streamCells(std::size_t sheet, CellSink& sink) {
    const zip::ZipEntry* entry = parts_.at(sheet).entry;
    if (!entry) return;
    grouper_.start(sink);
    SheetStream stream(*package_, *entry, tables_, grouper_, value_);
    stream.run();
}

}  // namespace

std::unique_ptr<WorkbookReader> openXlsxPackage(std::unique_ptr<package::Package> package) {
    return std::make_unique<XlsxWorkbook>(std::move(package));
}

}  // namespace carrowind::engine
