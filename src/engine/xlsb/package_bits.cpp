#include "package_bits.h"

#include "engine/errors.h"
#include "engine/xlsx/xml_pull.h"

#include <vector>

namespace carrowind::engine::xlsb {

namespace {

using xlsx::Ns;
using Event = xlsx::XmlPullParser::Event;

std::string resolveTarget(std::string_view sourcePart, std::string_view target) {
    std::string decoded(target);
    if (const auto cut = decoded.find_first_of("#?"); cut != std::string::npos) decoded.resize(cut);
    std::string joined;
    if (!decoded.empty() && decoded.front() == '/') {
        joined = decoded.substr(1);
    } else {
        const auto slash = sourcePart.rfind('/');
        joined = slash == std::string_view::npos ? decoded : std::string(sourcePart.substr(0, slash + 1)) + decoded;
    }
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= joined.size()) {
        auto slash = joined.find('/', start);
        if (slash == std::string::npos) slash = joined.size();
        const std::string segment = joined.substr(start, slash - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

class EntryXmlInput final : public xlsx::XmlInput {
public:
    EntryXmlInput(xlsx::ZipArchive& archive, const xlsx::ZipEntry& entry) : reader_(archive, entry) {}
    std::size_t read(char* into, std::size_t capacity) override { return reader_.read(into, capacity); }

private:
    xlsx::ZipEntryReader reader_;
};

}  // namespace

std::string_view relationshipKind(std::string_view type) {
    const auto slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

std::map<std::string, Relationship> readRelationships(xlsx::ZipArchive& archive, const std::string& sourcePart) {
    std::map<std::string, Relationship> out;
    const auto slash = sourcePart.rfind('/');
    const std::string relsPart = slash == std::string::npos
                                     ? "_rels/" + sourcePart + ".rels"
                                     : sourcePart.substr(0, slash + 1) + "_rels/" + sourcePart.substr(slash + 1) + ".rels";
    const xlsx::ZipEntry* entry = archive.find(relsPart);
    if (!entry) return out;
    if (entry->uncompressedSize > (256ull << 20))
        throw LimitExceeded("The relationships part would inflate to " + std::to_string(entry->uncompressedSize) +
                                " bytes, more than the 256 MiB allowed",
                            entry->name);
    EntryXmlInput input(archive, *entry);
    xlsx::XmlPullParser xml(input, entry->name);
    for (Event e = xml.next(); e != Event::EndOfDocument; e = xml.next()) {
        if (e != Event::StartElement || !xml.is(Ns::PackageRels, "Relationship")) continue;
        const auto* id = xml.attribute(Ns::None, "Id");
        const auto* type = xml.attribute(Ns::None, "Type");
        const auto* target = xml.attribute(Ns::None, "Target");
        const auto* mode = xml.attribute(Ns::None, "TargetMode");
        if (!id || !type || !target) continue;
        Relationship r;
        r.type = std::string(*type);
        r.external = mode && *mode == "External";
        r.target = r.external ? std::string(*target) : resolveTarget(sourcePart, *target);
        out.emplace(std::string(*id), std::move(r));
    }
    return out;
}

}  // namespace carrowind::engine::xlsb
