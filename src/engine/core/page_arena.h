#pragma once
// Memory for the few large buffers that a big sheet fills soon after they are made (the row
// pipeline's ring of batches, the inflating thread's ring of pieces, the ods journal): one
// mapping, which on Linux the kernel is asked to back with 2 MiB pages. Touching a fresh 4 KiB
// page costs a fault, and some machines (virtual ones above all) charge 10 us for each: the row
// pipeline's ring alone is 440 of them, where a 2 MiB page faults once. Elsewhere, or when the
// mapping cannot be had, the memory is plain operator new's.
//
// A bump allocator, for one thread at a time: what is given back is reused only with the arena,
// when it goes. Callers keep it for buffers that big inputs fill: a huge page is resident whole
// once touched.

#include "engine/core/uninitialized.h"

#include <cstddef>
#include <memory>
#include <type_traits>

namespace carrowind::engine {

class PageArena {
public:
    // Nothing is touched yet: the pages fault in as the buffers are first written. Throws
    // std::bad_alloc when not even operator new has the memory.
    explicit PageArena(std::size_t capacity);
    ~PageArena();
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;

    // `bytes` at an address aligned for any object; nullptr when the arena has no room left.
    void* take(std::size_t bytes);
    bool owns(const void* p) const { return p >= base_ && p < base_ + capacity_; }

private:
    char* base_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t mappedBytes_ = 0;  // the mapping's size from base_, when the arena is one
};

// Takes from an arena while it has room, from operator new after (and without an arena). Like
// UninitializedAllocator, it leaves what resize() adds default-initialised: bytes are not zeroed.
template <class T>
class ArenaAllocator : public DefaultInitialising {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    ArenaAllocator() = default;
    explicit ArenaAllocator(PageArena* arena) noexcept : arena_(arena) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}

    T* allocate(std::size_t n) {
        if (arena_ && n <= static_cast<std::size_t>(-1) / sizeof(T))
            if (void* p = arena_->take(n * sizeof(T))) return static_cast<T*>(p);
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (arena_ && arena_->owns(p)) return;
        std::allocator<T>{}.deallocate(p, n);
    }
    PageArena* arena() const noexcept { return arena_; }
    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const noexcept {
        return arena_ == other.arena();
    }

private:
    PageArena* arena_ = nullptr;
};

}  // namespace carrowind::engine
