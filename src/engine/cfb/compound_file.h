#pragma once
// The compound file (OLE2) container under legacy Office documents: the header, the sector
// allocation tables, the directory and the mini stream, read once at open; streams are then
// read whole on request.
//
// Hostile files: every chain is followed with its length bounded by the file, every sector
// index checked against the file, and a loop, a truncated chain or a size that disagrees with
// its chain is a CorruptWorkbook. What open keeps in memory is proportional to the number of
// sectors (4 bytes each, under 1% of the file) plus at most kMaxDirectoryEntries entries;
// only readStream allocates a stream's size, and never past its `limit`.

#include "engine/core/byte_source.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carrowind::engine::cfb {

using engine::ByteSource;

// True when `head` (the first bytes of a file) starts with the compound file signature.
bool hasCompoundFileSignature(std::string_view head);

inline constexpr std::size_t kMaxDirectoryEntries = 65536;

class CompoundFile {
public:
    // Reads and checks the header, the allocation tables and the directory. `label` names the
    // file in error messages. Throws CorruptWorkbook (or LimitExceeded for a huge directory).
    CompoundFile(std::unique_ptr<ByteSource> source, std::string label);
    ~CompoundFile();
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    // Streams directly inside the root storage, names compared without regard to ASCII case.
    bool hasStream(std::string_view name) const;
    // The names of those streams (UTF-8), in directory order.
    std::vector<std::string> streamNames() const;
    // The whole stream. Throws CorruptWorkbook when it is missing or its chain is damaged,
    // LimitExceeded when it is larger than `limit` bytes.
    std::string readStream(std::string_view name, std::uint64_t limit) const;
    // The stream's size as the directory states it; nullopt when there is no such stream.
    std::optional<std::uint64_t> streamSize(std::string_view name) const;

    const std::string& label() const { return label_; }

private:
    struct Entry;
    const Entry* find(std::string_view name) const;
    void readHeader();
    void readFat();
    void readDirectory();
    void readMiniFat();
    std::vector<std::uint32_t> chain(std::uint32_t start, std::optional<std::uint64_t> expectedBytes, bool mini,
                                     const std::string& what) const;

    std::unique_ptr<ByteSource> source_;
    std::string label_;
    std::uint32_t sectorShift_ = 9;
    std::uint64_t sectorSize_ = 512;
    std::uint64_t sectorCount_ = 0;  // sectors that start inside the file
    std::uint32_t miniCutoff_ = 4096;
    std::uint32_t firstDirectorySector_ = 0;
    std::uint32_t firstMiniFatSector_ = 0;
    std::uint32_t miniFatSectors_ = 0;
    std::uint32_t fatSectors_ = 0;
    std::uint32_t firstDifatSector_ = 0;
    std::uint32_t headerDifat_[109] = {};
    bool version4_ = false;
    std::vector<std::uint32_t> fat_;      // entries of sectors inside the file only
    std::vector<std::uint32_t> miniFat_;  // entries of mini sectors inside the mini stream only
    std::vector<std::uint32_t> miniStreamSectors_;
    std::uint64_t miniStreamSize_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::size_t> rootStreams_;  // indices into entries_
};

}  // namespace carrowind::engine::cfb
