#pragma once
// Buffers that are always written before they are read. A vector with this allocator leaves the
// elements resize() adds default-initialised, so bytes are not zeroed: zeroing a buffer that is
// about to be overwritten costs a pass over it and, in fresh memory, every page's fault up front,
// even of pages a small input never reaches.

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace carrowind::engine {

// The construct() of allocators that leave what resize() adds default-initialised.
struct DefaultInitialising {
    template <class U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

template <class T>
class UninitializedAllocator : public std::allocator<T>, public DefaultInitialising {
public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };

    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
};

template <class T>
using UninitializedBuffer = std::vector<T, UninitializedAllocator<T>>;

}  // namespace carrowind::engine
