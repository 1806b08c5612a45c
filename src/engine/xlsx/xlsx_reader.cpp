#include "engine/xlsx/xlsx_reader.h"

#include "engine/core/errors.h"
#include "engine/numfmt/builtin_formats.h"
#include "engine/package/package.h"
#include "engine/xlsx/xlsx_values.h"
#include "engine/xml/xml_pull.h"

#include <algorithm>
#include <map>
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

constexpr std::size_t kMaxSharedStrings = 16u << 20;
constexpr std::size_t kMaxStyles = 1u << 20;

void setText(Cell& cell, std::string_view text) {
    if (auto* t = std::get_if<Text>(&cell.value)) t->value.assign(text);
    else cell.value.emplace<Text>(Text{std::string(text)});
}

// Appends the text of a rich string (<si> or <is>): plain <t> and the runs' <t>, without the
// phonetic guides, which are annotations rather than part of the value.
void readRichText(XmlPullParser& xml, std::string& into) {
    const std::size_t depth = xml.depth();
    for (;;) {
        const Event e = xml.next();
        if (e == Event::EndElement && xml.depth() < depth) return;
        if (e == Event::EndOfDocument) return;
        if (e != Event::StartElement) continue;
        if (xml.is(Ns::Main, "t")) {
            xml.readElementText(into);
        } else if (xml.is(Ns::Main, "r")) {
            const std::size_t runDepth = xml.depth();
            for (;;) {
                const Event r = xml.next();
                if (r == Event::EndElement && xml.depth() < runDepth) break;
                if (r == Event::EndOfDocument) return;
                if (r != Event::StartElement) continue;
                if (xml.is(Ns::Main, "t")) xml.readElementText(into);
                else xml.skipElement();
            }
        } else {
            xml.skipElement();
        }
    }
}

class XlsxWorkbook final : public WorkbookReader {
public:
    explicit XlsxWorkbook(std::unique_ptr<package::Package> package)
        : package_(std::move(package)), label_(package_->label()) {
        openPackage();
    }

    const std::vector<SheetInfo>& sheets() const override { return sheets_; }
    DateSystem dateSystem() const override { return dates_; }
    std::string_view numberFormat(std::uint32_t style) const override { return formats_.code(style); }

protected:
    void streamCells(std::size_t sheet, CellSink& sink) override;
    std::uint64_t sheetSizeHint(std::size_t sheet) const override {
        const zip::ZipEntry* entry = parts_.at(sheet).entry;
        return entry ? entry->uncompressedSize : 0;
    }

private:
    void openPackage();
    void readWorkbook(const std::string& part);
    void readSharedStrings(const zip::ZipEntry& entry);
    void readStyles(const zip::ZipEntry& entry);

    std::unique_ptr<package::Package> package_;
    std::string label_;
    std::vector<SheetInfo> sheets_;
    std::vector<package::SheetPart> parts_;
    DateSystem dates_ = DateSystem::Date1900;
    std::string sharedText_;
    std::vector<std::size_t> sharedEnds_;
    CellFormatCodes formats_;

    // Reused across rows and reads so that streaming a sheet allocates nothing per cell.
    std::vector<Cell> row_;
    std::string value_;
};

void XlsxWorkbook::openPackage() {
    const std::string workbookPart = package_->mainPart();
    if (workbookPart.empty())
        throw CorruptWorkbook("The package names no main document; it holds no workbook", label_);
    if (!package_->find(workbookPart))
        throw CorruptWorkbook("The workbook part \"" + workbookPart + "\" is missing from the package", workbookPart);
    readWorkbook(workbookPart);
}

void XlsxWorkbook::readWorkbook(const std::string& part) {
    const package::Relationships rels = package_->relationships(part);
    struct Listed {
        std::string name, rid;
        SheetVisibility visibility;
    };
    std::vector<Listed> listed;
    {
        const std::string xmlText = package_->readPart(part);
        xml::StringXmlInput input(xmlText);
        XmlPullParser xml(input, part, spreadsheetVocabulary());
        if (xml.next() != Event::StartElement || !xml.is(Ns::Main, "workbook"))
            throw UnsupportedFormat("The main part \"" + part + "\" is not a spreadsheet workbook", part);
        for (Event e = xml.next(); e != Event::EndOfDocument; e = xml.next()) {
            if (e != Event::StartElement || xml.ns() != Ns::Main) continue;
            if (xml.local() == "workbookPr") {
                if (const auto* d = xml.attribute(Ns::None, "date1904"); d && (*d == "1" || *d == "true"))
                    dates_ = DateSystem::Date1904;
            } else if (xml.local() == "sheet") {
                const auto* name = xml.attribute(Ns::None, "name");
                const auto* rid = xml.attribute(Ns::DocumentRels, "id");
                if (!name) throw CorruptWorkbook("A sheet in the workbook lacks its name", part);
                SheetVisibility visibility = SheetVisibility::Visible;
                if (const auto* state = xml.attribute(Ns::None, "state")) {
                    if (*state == "hidden") visibility = SheetVisibility::Hidden;
                    else if (*state == "veryHidden") visibility = SheetVisibility::VeryHidden;
                }
                listed.push_back({std::string(*name), rid ? std::string(*rid) : std::string(), visibility});
            } else if (xml.local() == "definedNames" || xml.local() == "extLst") {
                xml.skipElement();
            }
        }
    }

    for (const Listed& l : listed) {
        // A sheet entry without a relationship has no part, so no data: Excel opens such files
        // and shows no such sheet, so it is left out like a sheet that was never there.
        if (l.rid.empty() || !rels.contains(l.rid)) continue;
        auto it = rels.find(l.rid);
        if (it->second.external)
            throw CorruptWorkbook("The sheet \"" + l.name + "\" refers to the relationship \"" + l.rid +
                                      "\", which names no part of the package",
                                  part);
        const package::SheetPart sheet = package_->sheetPart(l.name, it->second, part);
        sheets_.push_back(SheetInfo{l.name, sheet.kind, l.visibility});
        parts_.push_back(sheet);
    }

    package_->readTableParts(
        rels, [&](const zip::ZipEntry& entry) { readSharedStrings(entry); },
        [&](const zip::ZipEntry& entry) { readStyles(entry); });
}

void XlsxWorkbook::readSharedStrings(const zip::ZipEntry& entry) {
    package::PartXmlInput input(package_->archive(), entry);
    XmlPullParser xml(input, entry.name, spreadsheetVocabulary());
    std::string text;
    for (Event e = xml.next(); e != Event::EndOfDocument; e = xml.next()) {
        if (e != Event::StartElement || !xml.is(Ns::Main, "si")) continue;
        if (sharedEnds_.size() >= kMaxSharedStrings)
            throw LimitExceeded("The workbook holds more than " + std::to_string(kMaxSharedStrings) +
                                    " shared strings",
                                entry.name);
        text.clear();
        readRichText(xml, text);
        xlsx::unescapeXString(text);
        sharedText_ += text;
        sharedEnds_.push_back(sharedText_.size());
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
            if (!value) throw CorruptWorkbook("A number format has the invalid id \"" + std::string(*id) + "\"", entry.name);
            if (custom.size() >= kMaxStyles)
                throw LimitExceeded("The workbook defines too many number formats", entry.name);
            custom[*value] = std::string(*code);
        } else if (xml.local() == "cellXfs") {
            const std::size_t depth = xml.depth();
            for (Event x = xml.next(); !(x == Event::EndElement && xml.depth() < depth); x = xml.next()) {
                if (x == Event::EndOfDocument) break;
                if (x != Event::StartElement) continue;
                if (!xml.is(Ns::Main, "xf")) {
                    xml.skipElement();
                    continue;
                }
                if (xfFormats.size() >= kMaxStyles)
                    throw LimitExceeded("The workbook defines more than " + std::to_string(kMaxStyles) +
                                            " cell styles",
                                        entry.name);
                std::uint32_t format = 0;
                if (const auto* id = xml.attribute(Ns::None, "numFmtId")) {
                    const auto value = xlsx::parseIndex(*id);
                    if (!value)
                        throw CorruptWorkbook("A cell style has the invalid number format id \"" + std::string(*id) + "\"",
                                              entry.name);
                    format = *value;
                }
                xfFormats.push_back(format);
                xml.skipElement();
            }
        } else if (xml.local() == "cellStyleXfs" || xml.local() == "dxfs" || xml.local() == "extLst") {
            xml.skipElement();
        }
    }
    formats_ = CellFormatCodes(custom, xfFormats);
}

// Streams the cells of a sheet part to the sink, one group of cells per run of cells of a row.
void XlsxWorkbook::streamCells(std::size_t sheet, CellSink& sink) {
    const zip::ZipEntry* sheetEntry = parts_.at(sheet).entry;
    if (!sheetEntry) return;
    const zip::ZipEntry& entry = *sheetEntry;
    package::PartXmlInput input(package_->archive(), entry);
    XmlPullParser xml(input, entry.name, spreadsheetVocabulary());
    std::size_t count = 0;
    std::int64_t groupRow = -1;
    std::int64_t rowElement = -1;  // the number of the last <row>, for rows without r
    std::int64_t lastColumn = -1;  // for cells without r

    auto flush = [&] {
        if (count == 0) return true;
        const bool more = sink.group(static_cast<std::uint32_t>(groupRow), std::span<Cell>(row_.data(), count));
        count = 0;
        return more;
    };
    auto location = [&](std::uint32_t row, std::uint32_t column) {
        return entry.name + ", cell " + cellName(row, column);
    };

    // Where a cell goes, what it holds and how it looks, from its attributes; read before its
    // children, whose events end the attributes' views.
    struct Place {
        std::uint32_t row = 0, column = 0, style = 0;
        char type = 'n';
    };
    auto place = [&](std::span<const xml::XmlAttribute> attributes) {
        const std::string_view* refText = nullptr;
        const std::string_view* styleText = nullptr;
        const std::string_view* typeText = nullptr;
        for (const xml::XmlAttribute& a : attributes) {
            if (a.ns != Ns::None || a.local.size() != 1) continue;
            if (a.local[0] == 'r') refText = &a.value;
            else if (a.local[0] == 's') styleText = &a.value;
            else if (a.local[0] == 't') typeText = &a.value;
        }
        Place p;
        if (refText) {
            xlsx::CellReference ref;
            const auto status = xlsx::parseCellReference(*refText, ref);
            if (status == xlsx::ReferenceStatus::OutOfRange)
                throw CorruptWorkbook("The cell reference \"" + std::string(*refText) + "\" lies beyond XFD1048576",
                                      entry.name);
            if (status != xlsx::ReferenceStatus::Ok)
                throw CorruptWorkbook("The cell reference \"" + std::string(*refText) + "\" is malformed", entry.name);
            p.row = ref.row;
            p.column = ref.column;
        } else {
            if (rowElement < 0) rowElement = 0;
            if (lastColumn + 1 >= static_cast<std::int64_t>(kMaxColumns))
                throw CorruptWorkbook("A row has cells beyond column XFD", entry.name);
            p.row = static_cast<std::uint32_t>(rowElement);
            p.column = static_cast<std::uint32_t>(lastColumn + 1);
        }
        lastColumn = p.column;
        if (styleText) {
            const auto index = xlsx::parseIndex(*styleText);
            if (!index)
                throw CorruptWorkbook("The style index \"" + std::string(*styleText) + "\" is invalid",
                                      location(p.row, p.column));
            p.style = *index;
        }
        if (typeText) {
            const std::string_view tv = *typeText;
            if (xml::sameName(tv, "n")) p.type = 'n';
            else if (xml::sameName(tv, "s")) p.type = 's';
            else if (xml::sameName(tv, "str")) p.type = 'f';
            else if (xml::sameName(tv, "inlineStr")) p.type = 'i';
            else if (xml::sameName(tv, "b")) p.type = 'b';
            else if (xml::sameName(tv, "e")) p.type = 'e';
            else if (xml::sameName(tv, "d")) p.type = 'd';
            else throw CorruptWorkbook("The cell type \"" + std::string(tv) + "\" is unknown", location(p.row, p.column));
        }
        return p;
    };
    // Stores the cell's value text (`value`, or value_ when the text had to be put together).
    // Returns false when the consumer wants no more.
    auto addCell = [&](const Place& at, bool hasValue, bool hasInline, std::string_view value) {
        const std::uint32_t row = at.row, column = at.column;
        const char type = at.type;
        if (type == 'i' ? !hasInline : !hasValue) return true;
        // An empty <v/> holds no value, whatever the type; only a formula's cached text may be "".
        if (type != 'i' && type != 'f' && value.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;

        if (static_cast<std::int64_t>(row) != groupRow) {
            if (!flush()) return false;
            groupRow = row;
        }
        if (count == row_.size()) row_.emplace_back();
        Cell& cell = row_[count];
        cell.column = column;
        cell.style = at.style;
        auto quoted = [&] { return std::string(value.substr(0, 64)); };
        switch (type) {
        case 'n': {
            const auto v = xlsx::parseNumber(value);
            if (!v) throw CorruptWorkbook("The number \"" + quoted() + "\" is invalid", location(row, column));
            cell.value = Number{*v};
            break;
        }
        case 's': {
            const auto index = xlsx::parseIndex(value);
            if (!index)
                throw CorruptWorkbook("The shared string index \"" + quoted() + "\" is invalid",
                                      location(row, column));
            if (*index >= sharedEnds_.size())
                throw CorruptWorkbook("The shared string index " + std::to_string(*index) +
                                          " is beyond the workbook's " + std::to_string(sharedEnds_.size()) +
                                          " shared strings",
                                      location(row, column));
            const std::size_t begin = *index == 0 ? 0 : sharedEnds_[*index - 1];
            setText(cell, std::string_view(sharedText_).substr(begin, sharedEnds_[*index] - begin));
            break;
        }
        case 'f':
        case 'i':
            if (value.data() != value_.data()) value_.assign(value);
            xlsx::unescapeXString(value_);
            setText(cell, value_);
            break;
        case 'b':
            if (value == "1" || value == "true") cell.value = Boolean{true};
            else if (value == "0" || value == "false") cell.value = Boolean{false};
            else throw CorruptWorkbook("The boolean \"" + quoted() + "\" is invalid", location(row, column));
            break;
        case 'e':
            cell.value = Error{std::string(value)};
            break;
        case 'd':
            if (const auto serial = xlsx::parseIsoDateTime(value, dates_)) cell.value = Number{*serial};
            else setText(cell, value);  // a date the serial numbers cannot reach stays readable as text
            break;
        }
        ++count;
        return true;
    };

    xml::FlatElement flat;
    for (;;) {
        // Most cells are read whole in one step; the rest go through the events below.
        if (xml.readFlatElement(Ns::Main, "c", flat)) {
            const Place at = place(std::span(flat.attributes.data(), flat.attributeCount));
            bool hasValue = false;
            std::string_view value;
            for (std::size_t i = 0; i < flat.childCount; ++i) {
                if (!xml::sameName(flat.children[i].local, "v")) continue;
                if (hasValue) {  // a second <v> adds to the first, as below
                    if (value.data() != value_.data()) value_.assign(value);
                    value_.append(flat.children[i].text);
                    value = value_;
                } else {
                    value = flat.children[i].text;
                }
                hasValue = true;
            }
            if (!addCell(at, hasValue, false, value)) return;
            continue;
        }
        const Event e = xml.next();
        if (e == Event::EndOfDocument) break;
        if (e != Event::StartElement) continue;
        if (xml.depth() == 1) continue;  // the worksheet (or macro sheet) itself
        if (xml.ns() != Ns::Main) {
            xml.skipElement();
            continue;
        }
        const std::string_view name = xml.local();
        if (xml::sameName(name, "sheetData")) continue;
        if (xml::sameName(name, "row")) {
            if (const auto* r = xml.attribute(Ns::None, "r")) {
                const auto n = xlsx::parseIndex(*r);
                if (!n || *n == 0 || *n > kMaxRows)
                    throw CorruptWorkbook("The row number \"" + std::string(*r) + "\" is invalid or beyond row " +
                                              std::to_string(kMaxRows),
                                          entry.name);
                rowElement = static_cast<std::int64_t>(*n) - 1;
            } else {
                ++rowElement;
                if (rowElement >= static_cast<std::int64_t>(kMaxRows))
                    throw CorruptWorkbook("The sheet has more than " + std::to_string(kMaxRows) + " rows", entry.name);
            }
            lastColumn = -1;
            continue;
        }
        if (!xml::sameName(name, "c")) {
            xml.skipElement();
            continue;
        }

        const Place at = place(xml.attributes());
        bool hasValue = false;
        bool hasInline = false;
        value_.clear();
        const std::size_t depth = xml.depth();
        for (Event c = xml.next(); !(c == Event::EndElement && xml.depth() < depth); c = xml.next()) {
            if (c != Event::StartElement) continue;
            if (xml.is(Ns::Main, "v")) {
                hasValue = true;
                xml.readElementText(value_);
            } else if (at.type == 'i' && xml.is(Ns::Main, "is")) {
                hasInline = true;
                value_.clear();
                readRichText(xml, value_);
            } else {
                xml.skipElement();
            }
        }
        if (!addCell(at, hasValue, hasInline, value_)) return;
    }
    flush();
}

}  // namespace

std::unique_ptr<WorkbookReader> openXlsxPackage(std::unique_ptr<package::Package> package) {
    return std::make_unique<XlsxWorkbook>(std::move(package));
}

}  // namespace carrowind::engine
