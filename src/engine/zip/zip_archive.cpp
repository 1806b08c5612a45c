#include "engine/zip/zip_archive.h"

#include "engine/core/errors.h"
#include "engine/core/little_endian.h"
#include "engine/core/page_arena.h"
#include "engine/zip/inflater.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace carrowind::engine::zip {

namespace {

// A directory larger than this is not an office document's; refusing it bounds the memory
// the directory costs before any part is read.
constexpr std::uint64_t kMaxDirectoryBytes = 64ull << 20;
constexpr std::uint64_t kMaxEntries = 1000000;
constexpr std::size_t kInputChunk = 64 * 1024;

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;

const char* methodName(std::uint16_t method) {
    switch (method) {
    case 1: return "shrink";
    case 6: return "implode";
    case 9: return "deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 98: return "PPMd";
    case 99: return "AES encryption";
    default: return "unknown";
    }
}

}  // namespace

std::string foldPartName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == '\\') c = '/';  // some writers store Windows separators
    }
    const auto start = folded.find_first_not_of('/');
    return start == std::string::npos ? std::string() : folded.substr(start);
}

ZipArchive::ZipArchive(std::unique_ptr<ByteSource> source, std::string label)
    : source_(std::move(source)), label_(std::move(label)) {
    readDirectory();
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
    auto it = byName_.find(foldPartName(name));
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

namespace {

// Sizes and offsets that overflow 32 bits move into the zip64 extra field, in this order.
void applyZip64Extra(ZipEntry& entry, const unsigned char* extra, std::size_t extraLength) {
    for (std::size_t e = 0; e + 4 <= extraLength;) {
        const std::uint16_t id = le16(extra + e);
        const std::size_t length = le16(extra + e + 2);
        if (e + 4 + length > extraLength) break;
        if (id == 0x0001) {
            const unsigned char* field = extra + e + 4;
            std::size_t left = length;
            auto take = [&](std::uint64_t& value) {
                if (value != 0xFFFFFFFF) return;
                if (left < 8) throw CorruptWorkbook("The zip64 extra field of a part is damaged", entry.name);
                value = le64(field);
                field += 8;
                left -= 8;
            };
            take(entry.uncompressedSize);
            take(entry.compressedSize);
            take(entry.localHeaderOffset);
        }
        e += 4 + length;
    }
}

}  // namespace

void ZipArchive::readDirectory() {
    const std::uint64_t fileSize = source_->size();
    if (fileSize < 22)
        throw CorruptWorkbook("The file is too short to be a zip archive; it is truncated or damaged", label_);

    // The end record sits in the last 22 bytes plus a comment of at most 64 KiB.
    const std::size_t tailLength = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 22 + 0xFFFF));
    const std::uint64_t tailStart = fileSize - tailLength;
    std::vector<unsigned char> tail(tailLength);
    source_->readAt(tailStart, tail.data(), tailLength);
    std::size_t endAt = tailLength;
    for (std::size_t i = tailLength - 22 + 1; i-- > 0;) {
        if (le32(&tail[i]) == kEndSig && i + 22 + le16(&tail[i + 20]) <= tailLength) {
            endAt = i;
            break;
        }
    }
    if (endAt == tailLength)
        throw CorruptWorkbook("The zip archive is truncated or damaged: its central directory is missing", label_);
    const unsigned char* end = &tail[endAt];
    std::uint64_t entryCount = le16(end + 10);
    std::uint64_t directorySize = le32(end + 12);
    std::uint64_t directoryOffset = le32(end + 16);
    const bool multiDisk = le16(end + 4) != 0 || le16(end + 6) != 0;
    const std::uint64_t endOffset = tailStart + endAt;

    if (entryCount == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        if (endOffset >= 20) {
            unsigned char locator[20];
            source_->readAt(endOffset - 20, locator, 20);
            if (le32(locator) == kZip64LocatorSig) {
                const std::uint64_t recordOffset = le64(locator + 8);
                unsigned char record[56];
                if (recordOffset > endOffset || endOffset - recordOffset < 56)
                    throw CorruptWorkbook("The zip64 end record lies outside the archive", label_);
                source_->readAt(recordOffset, record, 56);
                if (le32(record) != kZip64EndSig) throw CorruptWorkbook("The zip64 end record is damaged", label_);
                entryCount = le64(record + 32);
                directorySize = le64(record + 40);
                directoryOffset = le64(record + 48);
            }
        }
    }
    if (multiDisk) throw UnsupportedFormat("Zip archives split over several disks are not supported", label_);
    if (entryCount > kMaxEntries)
        throw LimitExceeded("The zip archive lists more parts than a workbook can have (" + std::to_string(entryCount) +
                                ")",
                            label_);
    if (directorySize > kMaxDirectoryBytes)
        throw LimitExceeded("The zip archive's central directory is too large", label_);
    if (directoryOffset > endOffset || directorySize > endOffset - directoryOffset)
        throw CorruptWorkbook("The zip archive is truncated or damaged: its central directory lies outside the file",
                              label_);

    std::vector<unsigned char> directory(static_cast<std::size_t>(directorySize));
    source_->readAt(directoryOffset, directory.data(), directory.size());
    // The count is only a claim; each entry takes at least 46 bytes of the directory actually read.
    entries_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entryCount, directory.size() / 46)));
    std::size_t at = 0;
    for (std::uint64_t n = 0; n < entryCount; ++n) {
        if (directory.size() - at < 46 || le32(&directory[at]) != kCentralHeaderSig)
            throw CorruptWorkbook("The zip archive's central directory is damaged", label_);
        const unsigned char* h = &directory[at];
        ZipEntry entry;
        entry.flags = le16(h + 8);
        entry.method = le16(h + 10);
        entry.crc32 = le32(h + 16);
        entry.compressedSize = le32(h + 20);
        entry.uncompressedSize = le32(h + 24);
        const std::size_t nameLength = le16(h + 28);
        const std::size_t extraLength = le16(h + 30);
        const std::size_t commentLength = le16(h + 32);
        entry.localHeaderOffset = le32(h + 42);
        if (directory.size() - at - 46 < nameLength + extraLength + commentLength)
            throw CorruptWorkbook("The zip archive's central directory is damaged", label_);
        entry.name.assign(reinterpret_cast<const char*>(h + 46), nameLength);
        applyZip64Extra(entry, h + 46 + nameLength, extraLength);
        at += 46 + nameLength + extraLength + commentLength;
        std::string key = foldPartName(entry.name);
        if (!byName_.emplace(key, entries_.size()).second)
            throw CorruptWorkbook("The zip archive lists the part \"" + entry.name + "\" twice", label_);
        entries_.push_back(std::move(entry));
    }
}

// Inflates on a thread of its own into a ring of pieces that the reader empties in turn: the
// ring bounds the memory, and the reader waits only when it overtakes the inflating. Inflating
// is the faster side, so it usually finds the ring full: it then sleeps until half the ring is
// free, not just a piece. Waking a thread is a system call that costs the reader several
// microseconds on some machines; once per half ring rather than once per piece.
class ZipEntryReader::Ahead {
public:
    explicit Ahead(ZipEntryReader& owner) : thread_([this, &owner] { run(owner); }) {}
    ~Ahead() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    std::size_t read(char* into, std::size_t capacity) {
        if (!holding_) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return filled_ > 0; });
            holding_ = true;
        }
        const Piece& piece = pieces_[next_];
        if (piece.failure) std::rethrow_exception(piece.failure);
        if (piece.size == 0) return 0;  // the end, after the checks; it stays the end
        const std::size_t n = std::min(capacity, piece.size - taken_);
        std::memcpy(into, piece.bytes + taken_, n);
        taken_ += n;
        if (taken_ == piece.size) {
            bool wake;
            {
                const std::lock_guard lock(mutex_);
                wake = --filled_ == kResume;
            }
            if (wake) changed_.notify_all();
            holding_ = false;
            taken_ = 0;
            next_ = (next_ + 1) % kPieces;
        }
        return n;
    }

private:
    // 2 MiB in all: one huge page, and a wake-up per MiB inflated.
    static constexpr std::size_t kPieces = 16;
    static constexpr std::size_t kPieceBytes = 128 * 1024;
    // A full ring is filled again from when this many pieces are left in it.
    static constexpr std::size_t kResume = kPieces / 2;
    struct Piece {
        char* bytes = nullptr;
        std::size_t size = 0;
        std::exception_ptr failure;
    };
    std::array<Piece, kPieces> makePieces() {
        std::array<Piece, kPieces> pieces;
        for (Piece& piece : pieces) piece.bytes = static_cast<char*>(arena_.take(kPieceBytes));
        return pieces;
    }

    void run(ZipEntryReader& owner) {
        for (std::size_t i = 0;; i = (i + 1) % kPieces) {
            {
                std::unique_lock lock(mutex_);
                if (filled_ == kPieces) changed_.wait(lock, [&] { return stopping_ || filled_ <= kResume; });
                if (stopping_) return;
            }
            Piece& piece = pieces_[i];
            try {
                piece.size = owner.readHere(piece.bytes, kPieceBytes);
            } catch (...) {
                piece.size = 0;
                piece.failure = std::current_exception();
            }
            const bool last = piece.size == 0;
            {
                const std::lock_guard lock(mutex_);
                ++filled_;
            }
            changed_.notify_all();
            if (last) return;
        }
    }

    // The pieces' memory, one mapping: not zeroed, and faulted in by the inflating thread's first
    // writes, in one fault where the system backs it with a huge page.
    PageArena arena_{kPieces * kPieceBytes};
    std::array<Piece, kPieces> pieces_ = makePieces();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;  // pieces inflated and not yet emptied, from next_ on
    bool stopping_ = false;
    // The reader's side, touched by the reader alone.
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    bool holding_ = false;
    std::thread thread_;  // last: it starts once everything above is ready
};

ZipEntryReader::ZipEntryReader(ZipArchive& archive, const ZipEntry& entry, InflateBackend backend)
    : archive_(archive), entry_(entry), backend_(backend) {
    if (entry.flags & 0x0001)
        throw PasswordProtected("The part \"" + entry.name + "\" is encrypted inside the zip archive", entry.name);
    if (entry.method != 0 && entry.method != 8)
        throw UnsupportedFormat("The part \"" + entry.name + "\" uses the " + methodName(entry.method) +
                                    " compression method (" + std::to_string(entry.method) +
                                    "); only stored and deflate are supported",
                                entry.name);
    unsigned char header[30];
    if (entry.localHeaderOffset > archive.archiveSize() || archive.archiveSize() - entry.localHeaderOffset < 30)
        throw CorruptWorkbook("The zip archive is truncated: a part's data lies beyond the end of the file",
                              entry.name);
    archive.source().readAt(entry.localHeaderOffset, header, sizeof header);
    if (le32(header) != kLocalHeaderSig)
        throw CorruptWorkbook("The zip archive is damaged: a part's local header is missing", entry.name);
    dataOffset_ = entry.localHeaderOffset + 30 + le16(header + 26) + le16(header + 28);
    if (dataOffset_ > archive.archiveSize() || archive.archiveSize() - dataOffset_ < entry.compressedSize)
        throw CorruptWorkbook("The zip archive is truncated: a part's data lies beyond the end of the file",
                              entry.name);
    inputRemaining_ = entry.compressedSize;
    if (entry.method == 8) {
        try {
            inflater_ = makeInflater(backend_);
        } catch (const std::bad_alloc&) {
            throw LimitExceeded("Could not start decompressing a part", entry.name);
        }
        input_.resize(kInputChunk);
    }
    aheadDue_ = inflater_ && entry.uncompressedSize >= kAheadThreshold;
}

// The thread stops (ahead_, the last member, goes first) before what it inflates with goes.
ZipEntryReader::~ZipEntryReader() = default;

std::size_t ZipEntryReader::read(char* into, std::size_t capacity) {
    if (capacity == 0) return 0;
    if (aheadDue_) {
        if (produced_ < kAheadAfter) return readHere(into, std::min(capacity, kInlineRead));
        aheadDue_ = false;
        try {
            ahead_ = std::make_unique<Ahead>(*this);
        } catch (const std::system_error&) {
            // No thread to be had (a process at its limit): inflate in line, as for small members.
        }
    }
    return ahead_ ? ahead_->read(into, capacity) : readHere(into, capacity);
}

void ZipEntryReader::refillInput() {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(inputRemaining_, input_.size()));
    archive_.source().readAt(dataOffset_ + (entry_.compressedSize - inputRemaining_), input_.data(), n);
    inputRemaining_ -= n;
    inflater_->feed(input_.data(), n);
}

void ZipEntryReader::finish() {
    done_ = true;
    if (produced_ != entry_.uncompressedSize)
        throw CorruptWorkbook("The part \"" + entry_.name + "\" is damaged: its size differs from the zip directory's",
                              entry_.name);
    if (crc_ != entry_.crc32)
        throw CorruptWorkbook("The part \"" + entry_.name + "\" is damaged: its CRC-32 checksum does not match",
                              entry_.name);
}

std::size_t ZipEntryReader::readHere(char* into, std::size_t capacity) {
    if (done_ || capacity == 0) return 0;
    std::size_t got = 0;
    if (!inflater_) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(inputRemaining_, capacity));
        if (n == 0) {
            finish();
            return 0;
        }
        archive_.source().readAt(dataOffset_ + (entry_.compressedSize - inputRemaining_), into, n);
        inputRemaining_ -= n;
        got = n;
    } else {
        if (streamEnded_) {
            finish();
            return 0;
        }
        while (got < capacity) {
            if (inflater_->inputLeft() == 0 && inputRemaining_ > 0) refillInput();
            const std::size_t inputBefore = inflater_->inputLeft();
            std::size_t n = 0;
            const Inflater::Result result = inflater_->inflate(into + got, capacity - got, n);
            got += n;
            if (result == Inflater::Result::end) {
                streamEnded_ = true;
                break;
            }
            if (result == Inflater::Result::damaged)
                throw CorruptWorkbook("The part \"" + entry_.name + "\" is damaged: its compressed data is invalid",
                                      entry_.name);
            if (n == 0 && inputBefore == inflater_->inputLeft()) {
                // No progress with input in hand would never end: that input cannot be decoded.
                if (inputBefore > 0)
                    throw CorruptWorkbook("The part \"" + entry_.name + "\" is damaged: its compressed data is invalid",
                                          entry_.name);
                if (inputRemaining_ == 0)
                    throw CorruptWorkbook("The part \"" + entry_.name +
                                              "\" is truncated: its compressed data ends early",
                                          entry_.name);
            }
        }
        if (got == 0 && streamEnded_) {
            finish();
            return 0;
        }
    }
    produced_ += got;
    // Anything beyond what the directory promised is damage, not data to trust.
    if (produced_ > entry_.uncompressedSize) finish();
    crc_ = updateCrc32(backend_, crc_, into, got);
    return got;
}

void checkInflatedSize(const ZipArchive& archive, const ZipEntry& entry, std::uint64_t cap) {
    constexpr std::uint64_t kRatioFloor = 100ull << 20;
    constexpr std::uint64_t kMaxRatio = 1000;
    if (entry.uncompressedSize > cap)
        throw LimitExceeded("The part \"" + entry.name + "\" would inflate to " +
                                std::to_string(entry.uncompressedSize) + " bytes, more than the " +
                                std::to_string(cap) + " allowed",
                            entry.name);
    if (entry.uncompressedSize > kRatioFloor && entry.uncompressedSize / kMaxRatio > archive.archiveSize())
        throw LimitExceeded("The part \"" + entry.name + "\" would inflate to " +
                                std::to_string(entry.uncompressedSize) +
                                " bytes, over 1000 times the size of the file (a zip bomb)",
                            entry.name);
}

std::string readWholeEntry(ZipArchive& archive, const ZipEntry& entry, std::uint64_t limit) {
    if (entry.uncompressedSize > limit)
        throw LimitExceeded("The part \"" + entry.name + "\" would inflate to " +
                                std::to_string(entry.uncompressedSize) + " bytes, more than the " +
                                std::to_string(limit) + " allowed",
                            entry.name);
    std::string data;
    data.resize(static_cast<std::size_t>(entry.uncompressedSize));
    ZipEntryReader reader(archive, entry);
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t n = reader.read(data.data() + at, data.size() - at);
        if (n == 0) break;
        at += n;
    }
    char probe[1];
    // Reading on to the end runs the size and checksum checks.
    if (reader.read(probe, 1) != 0)
        throw CorruptWorkbook("The part \"" + entry.name + "\" is damaged: its size differs from the zip directory's",
                              entry.name);
    return data;
}

}  // namespace carrowind::engine::zip
