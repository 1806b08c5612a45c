#include "engine/cfb/compound_file.h"

#include "engine/core/errors.h"
#include "engine/core/little_endian.h"
#include "engine/core/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace carrowind::engine::cfb {

namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint64_t kMiniSectorSize = 64;
constexpr std::size_t kEntrySize = 128;

const char* kTruncated = "The compound file is truncated: data lies beyond the end of the file";

char foldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// Directory names are UTF-16LE; unpaired surrogates become U+FFFD rather than failing the file.
std::string utf16Name(const unsigned char* p, std::size_t units) {
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = le16(p + 2 * i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            std::uint32_t v = le16(p + 2 * i + 2);
            if (v >= 0xDC00 && v < 0xE000) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
    }
    return out;
}

}  // namespace

bool hasCompoundFileSignature(std::string_view head) {
    return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

struct CompoundFile::Entry {
    std::string name;  // UTF-8
    std::uint8_t type = 0;
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    std::uint32_t child = kNoStream;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
};

CompoundFile::CompoundFile(std::unique_ptr<ByteSource> source, std::string label)
    : source_(std::move(source)), label_(std::move(label)) {
    readHeader();
    readFat();
    readDirectory();
    readMiniFat();
}

CompoundFile::~CompoundFile() = default;

void CompoundFile::readHeader() {
    unsigned char h[512];
    if (source_->size() < sizeof h)
        throw CorruptWorkbook("The compound file is truncated: its header is incomplete", label_);
    source_->readAt(0, h, sizeof h);
    if (std::memcmp(h, kSignature, sizeof kSignature) != 0)
        throw CorruptWorkbook("The file is not a compound file", label_);
    if (le16(h + 28) != 0xFFFE)
        throw CorruptWorkbook("The compound file header has an invalid byte order mark", label_);
    sectorShift_ = le16(h + 30);
    if (sectorShift_ != 9 && sectorShift_ != 12)
        throw CorruptWorkbook("The compound file has the unsupported sector size 2^" + std::to_string(sectorShift_),
                              label_);
    if (le16(h + 32) != 6) throw CorruptWorkbook("The compound file has an unsupported mini sector size", label_);
    version4_ = sectorShift_ == 12;
    sectorSize_ = 1ull << sectorShift_;
    // The header occupies the first sector whatever its size; a last sector cut short by the
    // writer still counts, its missing bytes being caught when a chain needs them.
    std::uint64_t fileSize = source_->size();
    sectorCount_ = fileSize <= sectorSize_ ? 0 : (fileSize - sectorSize_ + sectorSize_ - 1) / sectorSize_;
    sectorCount_ = std::min<std::uint64_t>(sectorCount_, kMaxRegularSector + 1ull);
    fatSectors_ = le32(h + 44);
    firstDirectorySector_ = le32(h + 48);
    miniCutoff_ = le32(h + 56);
    firstMiniFatSector_ = le32(h + 60);
    miniFatSectors_ = le32(h + 64);
    firstDifatSector_ = le32(h + 68);
    for (int i = 0; i < 109; ++i) headerDifat_[i] = le32(h + 76 + 4 * i);
    if (fatSectors_ > sectorCount_)
        throw CorruptWorkbook("The compound file claims " + std::to_string(fatSectors_) +
                                  " allocation table sectors, more than the file holds",
                              label_);
}

void CompoundFile::readFat() {
    // Collect the FAT sector numbers: 109 in the header, the rest in the DIFAT chain.
    std::vector<std::uint32_t> fatSectorList;
    fatSectorList.reserve(fatSectors_);
    for (int i = 0; i < 109 && fatSectorList.size() < fatSectors_; ++i) fatSectorList.push_back(headerDifat_[i]);
    const std::size_t perSector = sectorSize_ / 4;
    std::vector<unsigned char> buffer(sectorSize_);
    std::vector<bool> seen(sectorCount_, false);
    std::uint32_t difat = firstDifatSector_;
    while (fatSectorList.size() < fatSectors_) {
        if (difat > kMaxRegularSector || difat >= sectorCount_)
            throw CorruptWorkbook("The compound file's allocation table list ends early or points past the file",
                                  label_);
        if (seen[difat]) throw CorruptWorkbook("The compound file's allocation table list loops", label_);
        seen[difat] = true;
        source_->readAt((difat + 1ull) * sectorSize_, buffer.data(), buffer.size());
        for (std::size_t i = 0; i + 1 < perSector && fatSectorList.size() < fatSectors_; ++i)
            fatSectorList.push_back(le32(buffer.data() + 4 * i));
        difat = le32(buffer.data() + 4 * (perSector - 1));
    }

    fat_.assign(sectorCount_, kFreeSector);
    std::fill(seen.begin(), seen.end(), false);
    std::uint64_t index = 0;
    for (std::uint32_t sector : fatSectorList) {
        if (sector >= sectorCount_)
            throw CorruptWorkbook("An allocation table sector of the compound file lies past the end of the file",
                                  label_);
        if (seen[sector]) throw CorruptWorkbook("The compound file lists an allocation table sector twice", label_);
        seen[sector] = true;
        if (index >= sectorCount_) break;  // entries for sectors the file does not hold are moot
        source_->readAt((sector + 1ull) * sectorSize_, buffer.data(), buffer.size());
        for (std::size_t i = 0; i < perSector && index < sectorCount_; ++i, ++index)
            fat_[index] = le32(buffer.data() + 4 * i);
    }
}

// Follows a chain from `start`, checking each link. With `expectedBytes` given (not ~0), the
// chain must hold at least as many sectors as those bytes need; links past them are not followed,
// since writers leave chains running on past a stream's declared size and Excel reads the size.
std::vector<std::uint32_t> CompoundFile::chain(std::uint32_t start, std::optional<std::uint64_t> expectedBytes,
                                               bool mini, const std::string& what) const {
    const std::vector<std::uint32_t>& table = mini ? miniFat_ : fat_;
    const std::uint64_t unit = mini ? kMiniSectorSize : sectorSize_;
    const std::uint64_t limit = table.size();
    // Not a sentinel size: a file may declare any 64-bit size, 2^64 - 1 too.
    const bool sized = expectedBytes.has_value();
    // Not (bytes + unit - 1) / unit: a hostile size near 2^64 would wrap round to a small count.
    const std::uint64_t expected = sized ? *expectedBytes / unit + (*expectedBytes % unit != 0) : 0;
    if (sized && expected > limit)
        throw CorruptWorkbook("The " + what + " is larger than the compound file can hold", label_);
    std::vector<std::uint32_t> sectors;
    if (sized) sectors.reserve(expected);
    std::vector<bool> seen(limit, false);
    std::uint32_t s = start;
    while (s != kEndOfChain && !(sized && sectors.size() == expected)) {
        if (!mini && s >= limit && s < std::uint64_t(fatSectors_) * (sectorSize_ / 4))
            throw CorruptWorkbook(kTruncated, label_);
        if (s >= limit)
            throw CorruptWorkbook("The " + what + "'s sector chain points past the end of the " +
                                      (mini ? "mini stream" : "file"),
                                  label_);
        if (seen[s]) throw CorruptWorkbook("The " + what + "'s sector chain loops", label_);
        seen[s] = true;
        sectors.push_back(s);
        s = table[s];
    }
    if (sized && sectors.size() != expected)
        throw CorruptWorkbook("The " + what + "'s sector chain is shorter than its size", label_);
    return sectors;
}

void CompoundFile::readDirectory() {
    std::vector<std::uint32_t> sectors = chain(firstDirectorySector_, std::nullopt, false, "directory");
    const std::size_t perSector = sectorSize_ / kEntrySize;
    if (sectors.empty()) throw CorruptWorkbook("The compound file has no directory", label_);
    if (sectors.size() * perSector > kMaxDirectoryEntries)
        throw LimitExceeded("The compound file's directory holds more than " + std::to_string(kMaxDirectoryEntries) +
                                " entries",
                            label_);
    std::vector<unsigned char> buffer(sectorSize_);
    for (std::uint32_t sector : sectors) {
        source_->readAt((sector + 1ull) * sectorSize_, buffer.data(), buffer.size());
        for (std::size_t i = 0; i < perSector; ++i) {
            const unsigned char* e = buffer.data() + i * kEntrySize;
            Entry entry;
            entry.type = e[66];
            std::size_t nameBytes = le16(e + 64);
            if (nameBytes > 64) nameBytes = 64;
            std::size_t units = nameBytes / 2;
            while (units > 0 && le16(e + 2 * (units - 1)) == 0) --units;
            if (entry.type == 1 || entry.type == 2 || entry.type == 5) entry.name = utf16Name(e, units);
            entry.left = le32(e + 68);
            entry.right = le32(e + 72);
            entry.child = le32(e + 76);
            entry.start = le32(e + 116);
            entry.size = le64(e + 120);
            // Version 3 files may leave garbage in the size's high half.
            if (!version4_) entry.size &= 0xFFFFFFFFull;
            entries_.push_back(std::move(entry));
        }
    }
    if (entries_[0].type != 5) throw CorruptWorkbook("The compound file's directory has no root entry", label_);

    // Walk the root storage's tree of children: every reachable entry once, no index out of range.
    std::vector<bool> seen(entries_.size(), false);
    seen[0] = true;
    std::vector<std::uint32_t> pending;
    if (entries_[0].child != kNoStream) pending.push_back(entries_[0].child);
    while (!pending.empty()) {
        std::uint32_t index = pending.back();
        pending.pop_back();
        if (index >= entries_.size())
            throw CorruptWorkbook("The compound file's directory refers to an entry past its end", label_);
        if (seen[index]) throw CorruptWorkbook("The compound file's directory contains a cycle", label_);
        seen[index] = true;
        const Entry& entry = entries_[index];
        if (entry.type == 2) rootStreams_.push_back(index);
        if (entry.right != kNoStream) pending.push_back(entry.right);
        if (entry.left != kNoStream) pending.push_back(entry.left);
    }
    std::sort(rootStreams_.begin(), rootStreams_.end());
}

void CompoundFile::readMiniFat() {
    const Entry& root = entries_[0];
    miniStreamSize_ = root.size;
    if (miniStreamSize_ == 0) return;
    miniStreamSectors_ = chain(root.start, miniStreamSize_, false, "mini stream");
    const std::uint64_t miniSectors = miniStreamSize_ / kMiniSectorSize + (miniStreamSize_ % kMiniSectorSize != 0);
    if (miniFatSectors_ == 0 || firstMiniFatSector_ == kEndOfChain) return;
    std::vector<std::uint32_t> sectors = chain(firstMiniFatSector_, std::nullopt, false, "mini allocation table");
    miniFat_.assign(miniSectors, kFreeSector);
    std::vector<unsigned char> buffer(sectorSize_);
    std::uint64_t index = 0;
    for (std::uint32_t sector : sectors) {
        if (index >= miniSectors) break;
        source_->readAt((sector + 1ull) * sectorSize_, buffer.data(), buffer.size());
        for (std::size_t i = 0; i < sectorSize_ / 4 && index < miniSectors; ++i, ++index)
            miniFat_[index] = le32(buffer.data() + 4 * i);
    }
}

const CompoundFile::Entry* CompoundFile::find(std::string_view name) const {
    for (std::size_t index : rootStreams_)
        if (sameName(entries_[index].name, name)) return &entries_[index];
    return nullptr;
}

bool CompoundFile::hasStream(std::string_view name) const { return find(name) != nullptr; }

std::optional<std::uint64_t> CompoundFile::streamSize(std::string_view name) const {
    const Entry* entry = find(name);
    if (!entry) return std::nullopt;
    return entry->size;
}

std::vector<std::string> CompoundFile::streamNames() const {
    std::vector<std::string> names;
    for (std::size_t index : rootStreams_) names.push_back(entries_[index].name);
    return names;
}

std::string CompoundFile::readStream(std::string_view name, std::uint64_t limit) const {
    const Entry* entry = find(name);
    const std::string what = "stream \"" + std::string(name) + "\"";
    if (!entry) throw CorruptWorkbook("The compound file has no " + what, label_);
    if (entry->size == 0) return {};
    const bool mini = entry->size < miniCutoff_;
    // The chain first: a size the file cannot hold is damage, not a workbook too large.
    std::vector<std::uint32_t> sectors = chain(entry->start, entry->size, mini, what);
    if (entry->size > limit)
        throw LimitExceeded("The " + what + " holds " + std::to_string(entry->size) + " bytes, more than the " +
                                std::to_string(limit) + " allowed",
                            label_);
    std::string out(entry->size, '\0');
    const std::uint64_t unit = mini ? kMiniSectorSize : sectorSize_;
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < sectors.size();) {
        const std::uint32_t sector = sectors[i];
        if (mini) {
            // A mini sector lies inside one regular sector of the mini stream: 64 divides both sizes.
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(unit, entry->size - done));
            std::uint64_t at = sector * kMiniSectorSize;
            if (at + length > miniStreamSize_)
                throw CorruptWorkbook("The " + what + " lies past the end of the mini stream", label_);
            std::uint32_t host = miniStreamSectors_[at / sectorSize_];
            source_->readAt((host + 1ull) * sectorSize_ + at % sectorSize_, out.data() + done, length);
            done += length;
            ++i;
            continue;
        }
        // A stream written in one go lies in consecutive sectors: each run is one read, not one
        // read a sector (thousands of them for a large workbook).
        std::size_t end = i + 1;
        while (end < sectors.size() && sectors[end] == std::uint64_t{sectors[end - 1]} + 1) ++end;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>((end - i) * unit, entry->size - done));
        source_->readAt((sector + 1ull) * sectorSize_, out.data() + done, length);
        done += length;
        i = end;
    }
    return out;
}

}  // namespace carrowind::engine::cfb
