// The window's large blocks (SDL's texture, the shared frame) on 2 MB pages
// where the host allows. Internal to the window's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace pc::window {

// Blocks of `bytes`, from the C library's heap when small and from a
// mapping of their own when large, each as the C library's malloc, calloc,
// realloc and free would do them (16-byte aligned; nullptr when there is
// no memory).
void* block_alloc(size_t bytes);
void* block_calloc(size_t count, size_t size);
void* block_realloc(void* block, size_t bytes);
void block_free(void* block);

// SDL's memory goes through the blocks above: set once SDL is loaded, before
// its first call.
void give_sdl_large_blocks();

// For a vector of pixels, such as the frame's bytes.
template <class T>
struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&)
    {
    }
    T* allocate(size_t count)
    {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* block = block_alloc(count * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) { block_free(block); }
    template <class U>
    bool operator==(const LargeBlockAllocator<U>&) const
    {
        return true;
    }
};

}  // namespace pc::window
