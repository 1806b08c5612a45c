#pragma once
// An append-only byte journal that spills to an anonymous temporary file once it outgrows a MiB
// of memory. The OpenDocument reader parses content.xml once, at open, into a compact
// journal of each table's cells, and replays it on every read of a sheet: content.xml can be
// hundreds of MB of deflated XML, and inflating it again for each sheet and each read would cost
// more than all else together.

#include "engine/core/page_arena.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace carrowind::engine::ods {

// The journal's encodings, for records assembled before they are put: a varint is 7 bits a
// byte, low first; a string is its length as a varint, then its bytes.
inline constexpr std::size_t kLongestVarint = 10;
// Writes at `at`, which has room for kLongestVarint bytes; returns the end.
inline char* encodeVarint(char* at, std::uint64_t v) {
    while (v >= 0x80) {
        *at++ = static_cast<char>(v | 0x80);
        v >>= 7;
    }
    *at++ = static_cast<char>(v);
    return at;
}
// Encoded aside and appended at once: a string's append checks its room once, not a byte.
inline void appendVarint(std::string& out, std::uint64_t v) {
    char bytes[kLongestVarint];
    out.append(bytes, static_cast<std::size_t>(encodeVarint(bytes, v) - bytes));
}
inline void appendString(std::string& out, std::string_view s) {
    appendVarint(out, s.size());
    out += s;
}

// Running past a record: only our own bytes are in the journal, so it is a fault of ours or of
// the disk under the temporary file, and still must not read out of bounds.
[[noreturn]] void damaged();

class Journal {
public:
    // Bytes not zeroed before they are written.
    using Buffer = std::vector<char, ArenaAllocator<char>>;

    // `spillAt`: bytes kept in memory before the journal moves to a temporary file. Small: the
    // file's pages come from the page cache a system call at a time, where memory of our own is
    // faulted in a page at a time, which some machines charge 10 us for.
    explicit Journal(std::size_t spillAt = 1u << 20);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    void putVarint(std::uint64_t v);
    // A record put together beforehand with the append functions below.
    void putBytes(std::string_view bytes);

    std::uint64_t size() const { return size_; }
    // Writes what is buffered through to the file; reading needs no further writes after it.
    void seal();

    // Reads [begin, end) of a sealed journal. Throws CorruptWorkbook when a record runs past end.
    class Reader {
    public:
        Reader(Journal& journal, std::uint64_t begin, std::uint64_t end);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        bool atEnd() const { return cur_ == stop_ && next_ >= end_; }
        // Inline with a path for bytes at hand, the common case: replay reads a few of these a cell.
        std::uint64_t varint() {
            if (stop_ - cur_ < static_cast<std::ptrdiff_t>(kLongestVarint)) return slowVarint();
            std::uint64_t v = 0;
            for (int shift = 0; shift < 64; shift += 7) {
                const auto b = static_cast<std::uint8_t>(*cur_++);
                v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
                if (!(b & 0x80)) return v;
            }
            damaged();
        }
        double number() {
            double v;
            if (stop_ - cur_ < static_cast<std::ptrdiff_t>(sizeof v)) return slowNumber();
            std::memcpy(&v, cur_, sizeof v);
            cur_ += sizeof v;
            return v;
        }
        std::uint8_t byte() {
            if (cur_ == stop_ && !fill()) damaged();
            return static_cast<std::uint8_t>(*cur_++);
        }
        // Replaces `into` with the next `length` bytes.
        void bytes(std::string& into, std::size_t length);
        void string(std::string& into) { bytes(into, static_cast<std::size_t>(varint())); }

    private:
        std::uint64_t slowVarint();
        double slowNumber();
        bool fill();  // when the bytes at hand are used up; false at the end of the range
        Journal& journal_;
        const char* cur_ = nullptr;  // the bytes at hand
        const char* stop_ = nullptr;
        std::uint64_t next_;  // journal offset of the byte after stop_
        std::uint64_t end_;
        Buffer buffer_;  // filled by fread before it is read
    };

private:
    void spill();
    void flushToFile();
    void growPending(std::size_t adding);

    std::size_t spillAt_;
    // The memory of a journal past its first 64 KiB: its pending bytes and a reader's buffer, in
    // one mapping that faults in as a few huge pages rather than page by page.
    std::unique_ptr<PageArena> arena_;
    Buffer pending_;  // everything, or the tail not yet in the file
    // A finished Reader's read buffer, for the next one: its pages are faulted in already.
    Buffer spareBuffer_;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace carrowind::engine::ods
