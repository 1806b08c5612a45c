#include "ods_journal.h"

#include "engine/core/errors.h"

#include <algorithm>
#include <cstring>

namespace carrowind::engine::ods {

namespace {
constexpr std::size_t kFileChunk = 1u << 20;
// A journal this small stays in the heap: a huge page would be more than it ever touches.
constexpr std::size_t kSmallJournal = 64u << 10;
}  // namespace

void damaged() { throw CorruptWorkbook("The reader's temporary copy of the sheet is damaged", "temporary file"); }

Journal::Journal(std::size_t spillAt) : spillAt_(spillAt) {}

void Journal::growPending(std::size_t adding) {
    const std::size_t need = pending_.size() + adding;
    if (need <= kSmallJournal) {
        pending_.reserve(kSmallJournal);
        return;
    }
    // Past that, grown once, to what it holds before it spills or flushes and a record more,
    // rather than by doubling: each doubling would copy and fault in fresh pages, twice what the
    // journal holds in all. Only a record of over a MiB grows it again.
    const std::size_t most = std::max((file_ ? kFileChunk : spillAt_) + std::max(adding, kFileChunk), need);
    if (!arena_) arena_ = std::make_unique<PageArena>(most + kFileChunk);  // and a reader's buffer
    Buffer grown{ArenaAllocator<char>(arena_.get())};
    grown.reserve(most);
    grown.assign(pending_.begin(), pending_.end());
    pending_ = std::move(grown);
}

Journal::~Journal() {
    if (file_) std::fclose(file_);
}

void Journal::spill() {
    file_ = std::tmpfile();
    if (!file_)
        throw FileAccessError("Could not create a temporary file for a large sheet: " +
                                  std::string(std::strerror(errno)),
                              "temporary folder");
    flushToFile();
}

void Journal::flushToFile() {
    if (pending_.empty()) return;
    if (std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size())
        throw FileAccessError("Could not write the temporary file for a large sheet: " +
                                  std::string(std::strerror(errno)),
                              "temporary folder");
    pending_.clear();
}

void Journal::putBytes(std::string_view bytes) {
    if (pending_.capacity() - pending_.size() < bytes.size()) growPending(bytes.size());
    const std::size_t at = pending_.size();
    pending_.resize(at + bytes.size());
    if (!bytes.empty()) std::memcpy(pending_.data() + at, bytes.data(), bytes.size());
    size_ += bytes.size();
    if (!file_ && pending_.size() > spillAt_) spill();
    else if (file_ && pending_.size() >= kFileChunk) flushToFile();
}

void Journal::putVarint(std::uint64_t v) {
    char bytes[kLongestVarint];
    putBytes(std::string_view(bytes, static_cast<std::size_t>(encodeVarint(bytes, v) - bytes)));
}

void Journal::seal() {
    if (!file_) return;
    flushToFile();
    if (std::fflush(file_) != 0)
        throw FileAccessError("Could not write the temporary file for a large sheet: " +
                                  std::string(std::strerror(errno)),
                              "temporary folder");
}

Journal::Reader::Reader(Journal& journal, std::uint64_t begin, std::uint64_t end)
    : journal_(journal), next_(begin), end_(std::min(end, journal.size_)), buffer_(std::move(journal.spareBuffer_)) {
    if (buffer_.capacity() == 0) buffer_ = Buffer(ArenaAllocator<char>(journal_.arena_.get()));
    if (!journal_.file_) {
        cur_ = journal_.pending_.data() + begin;
        stop_ = journal_.pending_.data() + end_;
        next_ = end_;
    }
}

Journal::Reader::~Reader() {
    if (buffer_.size() > journal_.spareBuffer_.size()) journal_.spareBuffer_ = std::move(buffer_);
}

bool Journal::Reader::fill() {
    if (next_ >= end_) return false;
    // Called once the bytes at hand are used up; every piece goes into the same buffer, so that
    // a piece costs no allocation.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, end_ - next_));
    if (buffer_.size() < want) buffer_.resize(want);
    if (fseeko(journal_.file_, static_cast<off_t>(next_), SEEK_SET) != 0 ||
        std::fread(buffer_.data(), 1, want, journal_.file_) != want)
        damaged();
    next_ += want;
    cur_ = buffer_.data();
    stop_ = buffer_.data() + want;
    return true;
}

std::uint64_t Journal::Reader::slowVarint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const std::uint8_t b = byte();
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
    }
    damaged();
}

double Journal::Reader::slowNumber() {
    char bytes[sizeof(double)];
    for (char& b : bytes) b = static_cast<char>(byte());
    double v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

void Journal::Reader::bytes(std::string& into, std::size_t length) {
    into.clear();
    while (length > 0) {
        if (cur_ == stop_ && !fill()) damaged();
        const std::size_t n = std::min(length, static_cast<std::size_t>(stop_ - cur_));
        into.append(cur_, n);
        cur_ += n;
        length -= n;
    }
}

}  // namespace carrowind::engine::ods
