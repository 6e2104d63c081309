// The window's large blocks. SDL clears a texture as it makes it, and the
// PC's side fills the shared frame once a mode: with small pages each first
// touch costs one fault per 4 KB, on a host that takes long-free memory back
// several times the clearing itself (a 1920 x 1080 texture's 8 MB: 2.7-6.6
// ms, against 0.8 ms on large pages). So, like the program's heap's large
// blocks, a block from 2 MB on gets a mapping of its own whose whole 2 MB
// pages are advised large; its tail past the last of them keeps small pages,
// so that the block takes no more memory than its size. Smaller blocks come
// from the C library's heap.

#include "platform/window/large_blocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/window/sdl_loader.h"

namespace pc::window {
namespace {

constexpr uintptr_t LARGE_PAGE = uintptr_t{2} << 20;
constexpr uintptr_t SMALL_PAGE = 4096;
constexpr size_t MAPPED_BLOCK = LARGE_PAGE;  // blocks from this size on get a mapping

// In front of every block: its size, and the length of its own mapping with
// the header's page (0 for a block of the C library's heap).
struct alignas(16) BlockHeader {
    size_t bytes;
    size_t mapped;
};

// A mapping whose block starts on a large page, with one small page in front
// for the header; a large page more is asked for and the ragged ends given
// back. Fresh, so read as zeros.
void* map_block(size_t bytes)
{
    const size_t length = (bytes + SMALL_PAGE - 1) & ~(SMALL_PAGE - 1);
    if (length < bytes || length > SIZE_MAX - LARGE_PAGE - SMALL_PAGE) return nullptr;
    const size_t asked = SMALL_PAGE + length + LARGE_PAGE;
    void* raw = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t block = (start + SMALL_PAGE + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const uintptr_t front = block - SMALL_PAGE;
    if (front > start) munmap(raw, front - start);
    const uintptr_t end = block + length;
    if (start + asked > end) munmap(reinterpret_cast<void*>(end), start + asked - end);
    // Only advice: without large pages the block still works with small ones.
    const uintptr_t whole = block + (length & ~(LARGE_PAGE - 1));
    if (whole > block) madvise(reinterpret_cast<void*>(block), whole - block, MADV_HUGEPAGE);
    static_cast<BlockHeader*>(reinterpret_cast<void*>(block))[-1] = BlockHeader{bytes, SMALL_PAGE + length};
    return reinterpret_cast<void*>(block);
}

void* heap_block(size_t bytes, bool cleared)
{
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void* raw = cleared ? std::calloc(1, sizeof(BlockHeader) + bytes) : std::malloc(sizeof(BlockHeader) + bytes);
    if (!raw) return nullptr;
    BlockHeader* header = static_cast<BlockHeader*>(raw);
    *header = BlockHeader{bytes, 0};
    return header + 1;
}

const BlockHeader& header_of(const void* block) { return static_cast<const BlockHeader*>(block)[-1]; }

}  // namespace

void* block_alloc(size_t bytes) { return bytes >= MAPPED_BLOCK ? map_block(bytes) : heap_block(bytes, false); }

void* block_calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    const size_t bytes = count * size;
    return bytes >= MAPPED_BLOCK ? map_block(bytes) : heap_block(bytes, true);
}

void* block_realloc(void* block, size_t bytes)
{
    if (!block) return block_alloc(bytes);
    const BlockHeader header = header_of(block);
    if (!header.mapped && bytes < MAPPED_BLOCK) {
        if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
        void* raw = std::realloc(static_cast<BlockHeader*>(block) - 1, sizeof(BlockHeader) + bytes);
        if (!raw) return nullptr;
        static_cast<BlockHeader*>(raw)->bytes = bytes;
        return static_cast<BlockHeader*>(raw) + 1;
    }
    void* moved = block_alloc(bytes);
    if (!moved) return nullptr;  // the old block stays, as realloc leaves it
    std::memcpy(moved, block, std::min(bytes, header.bytes));
    block_free(block);
    return moved;
}

void block_free(void* block)
{
    if (!block) return;
    const BlockHeader header = header_of(block);
    if (header.mapped) munmap(static_cast<uint8_t*>(block) - SMALL_PAGE, header.mapped);
    else std::free(static_cast<BlockHeader*>(block) - 1);
}

void give_sdl_large_blocks() { sdl.SDL_SetMemoryFunctions(block_alloc, block_calloc, block_realloc, block_free); }

}  // namespace pc::window
