#include "engine/core/page_arena.h"

#include <cstdint>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define CARROWIND_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CARROWIND_ASAN 1
#endif
#endif

#if defined(CARROWIND_ASAN)
#include <sanitizer/asan_interface.h>
#define CARROWIND_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define CARROWIND_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define CARROWIND_POISON(at, bytes) ((void)(at), (void)(bytes))
#define CARROWIND_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

namespace carrowind::engine {

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);

#if defined(__linux__)
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A mapping of `bytes` (whole huge pages) that starts on a huge page's boundary, which is what
// lets the kernel back it with huge pages at all; nullptr when none is to be had.
char* mapHugeAligned(std::size_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max() - kHugePage) return nullptr;
    const std::size_t span = bytes + kHugePage;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    // The slack on either side goes back at once.
    if (aligned > start) ::munmap(p, aligned - start);
    const std::uintptr_t end = aligned + bytes;
    if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
    auto* mapping = reinterpret_cast<char*>(aligned);
    // Only a request: with huge pages off, or none free, the pages are the usual ones.
    ::madvise(mapping, bytes, MADV_HUGEPAGE);
    return mapping;
}
#endif

}  // namespace

PageArena::PageArena(std::size_t capacity) {
    if (capacity == 0) return;
#if defined(__linux__)
    const std::size_t whole = (capacity + kHugePage - 1) & ~(kHugePage - 1);
    if (whole >= capacity) base_ = mapHugeAligned(whole);
    if (base_) mappedBytes_ = whole;
#endif
    if (!base_) base_ = static_cast<char*>(::operator new (capacity, std::align_val_t{kAlign}));
    capacity_ = capacity;
    // What is not taken yet is no one's to touch: the address sanitizer says so when it is.
    CARROWIND_POISON(base_, capacity_);
}

PageArena::~PageArena() {
    if (!base_) return;
    CARROWIND_UNPOISON(base_, capacity_);
#if defined(__linux__)
    if (mappedBytes_ > 0) {
        ::munmap(base_, mappedBytes_);
        return;
    }
#endif
    ::operator delete (base_, std::align_val_t{kAlign});
}

void* PageArena::take(std::size_t bytes) {
    const std::size_t rounded = (bytes + kAlign - 1) & ~(kAlign - 1);
    if (rounded < bytes || capacity_ - used_ < rounded) return nullptr;
    void* p = base_ + used_;
    used_ += rounded;
    CARROWIND_UNPOISON(p, bytes);
    return p;
}

}  // namespace carrowind::engine
