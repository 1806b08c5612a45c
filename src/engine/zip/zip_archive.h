#pragma once
// The zip container under every OOXML package: the central directory read once at open, and
// each member streamed on demand through inflate (inflater.h) in bounded chunks with its CRC-32 checked.
// Part names are matched without regard to ASCII case, as the packaging rules require.

#include "engine/core/byte_source.h"
#include "engine/core/uninitialized.h"
#include "engine/zip/inflater.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace carrowind::engine::zip {

using engine::ByteSource;

struct ZipEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
};

class ZipArchive {
public:
    // Reads the central directory. `label` names the archive in error messages.
    ZipArchive(std::unique_ptr<ByteSource> source, std::string label);

    const std::vector<ZipEntry>& entries() const { return entries_; }
    // The entry of that name (leading "/", ASCII case and "\\" for "/" ignored), or nullptr.
    const ZipEntry* find(std::string_view name) const;
    std::uint64_t archiveSize() const { return source_->size(); }
    ByteSource& source() { return *source_; }
    const std::string& label() const { return label_; }

private:
    void readDirectory();

    std::unique_ptr<ByteSource> source_;
    std::string label_;
    std::vector<ZipEntry> entries_;
    std::unordered_map<std::string, std::size_t> byName_;
};

// Streams one member's uncompressed bytes. Fails with CorruptWorkbook on a bad CRC, a size
// that differs from the directory's, or damaged deflate data; with UnsupportedFormat for
// compression methods other than stored and deflate; with PasswordProtected for encrypted members.
// A large deflated member is inflated on a thread of its own, a few pieces ahead of the reader,
// so that inflating and parsing overlap; its failures reach the reader at the point they occur.
// The thread starts once its first bytes have been read in line: a read that stops there (a
// sheet's first row, to see whether it is empty) costs no thread and no inflating ahead.
// The archive must not be destroyed while a reader of it is alive.
class ZipEntryReader {
public:
    // Members inflating to at least this many bytes get the thread.
    static constexpr std::uint64_t kAheadThreshold = 4u << 20;
    // Bytes such a member gives in line before the thread starts, at most kInlineRead a read: a
    // reader that stops early fills (and faults in) no more of its buffer than it needs.
    static constexpr std::uint64_t kAheadAfter = 256 * 1024;
    static constexpr std::size_t kInlineRead = 64 * 1024;

    // `backend` inflates and checksums the member; tests name each one the build has.
    ZipEntryReader(ZipArchive& archive, const ZipEntry& entry, InflateBackend backend = chosenInflateBackend());
    ~ZipEntryReader();
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;

    // Fills up to `capacity` bytes; returns 0 only at the end of the member, after the checks.
    std::size_t read(char* into, std::size_t capacity);
    // Whether the member is being inflated on a thread of its own.
    bool inflatingAhead() const { return ahead_ != nullptr; }

private:
    std::size_t readHere(char* into, std::size_t capacity);
    void refillInput();
    void finish();

    ZipArchive& archive_;
    const ZipEntry& entry_;
    std::uint64_t dataOffset_ = 0;
    std::uint64_t inputRemaining_ = 0;
    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;
    InflateBackend backend_ = InflateBackend::zlib;
    bool done_ = false;
    bool streamEnded_ = false;
    bool aheadDue_ = false;  // large and deflated: the thread is to start after kAheadAfter bytes
    UninitializedBuffer<unsigned char> input_;
    std::unique_ptr<Inflater> inflater_;
    class Ahead;
    std::unique_ptr<Ahead> ahead_;
};

// Reads a whole member into memory (for the small workbook-wide parts), refusing more than `limit`.
std::string readWholeEntry(ZipArchive& archive, const ZipEntry& entry, std::uint64_t limit);

// Throws LimitExceeded when the entry would inflate beyond `cap`, or far beyond the whole file
// (a zip bomb), before a byte of it is inflated.
void checkInflatedSize(const ZipArchive& archive, const ZipEntry& entry, std::uint64_t cap);

// Streams one entry into a reader's input interface (`Input`: an XML or a record input, each
// with a virtual `std::size_t read(char*, std::size_t)`).
template <class Input>
class EntryInput final : public Input {
public:
    EntryInput(ZipArchive& archive, const ZipEntry& entry) : reader_(archive, entry) {}
    std::size_t read(char* into, std::size_t capacity) override { return reader_.read(into, capacity); }

private:
    ZipEntryReader reader_;
};

// Lowercases ASCII letters and turns backslashes into slashes: the key part names are compared by.
std::string foldPartName(std::string_view name);

}  // namespace carrowind::engine::zip
