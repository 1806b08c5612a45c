#pragma once
// Random access to a workbook's bytes, a file on disk or a buffer in memory: what the containers
// (zip, compound file) read through.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace carrowind::engine {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly `length` bytes at `offset`; throws CorruptWorkbook past the end. Safe to call
    // from several threads at once.
    virtual void readAt(std::uint64_t offset, void* into, std::size_t length) = 0;
};

// Throws FileAccessError when the file cannot be opened.
std::unique_ptr<ByteSource> openFileSource(const std::filesystem::path& path);
std::unique_ptr<ByteSource> memorySource(std::string bytes);

}  // namespace carrowind::engine
