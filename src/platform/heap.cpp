// The program's heap: host memory, bounded by the emulated PC's 32-bit
// address space and its extended-memory limit, with named allocations that
// can be made to fail for the tests of the program's failure paths.
//
// Large blocks (the picture store, the quarter-turn buffer) get a mapping of
// their own, aligned to and backed by 2 MB pages where the host allows: the
// store is written once from end to end, and with small pages its first
// touch costs one fault per 4 KB, as much as a good part of the decode.
// A block that its writer fills from the front to the end can be committed
// ahead of it (commit_ahead.cpp): fresh pages are expensive to touch on a
// host that takes long-free memory back, and the clearing is then done
// beside the writer instead of in its faults.

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/commit_ahead.h"
#include "platform/machine_state.h"

namespace pc {
namespace {

// Each block carries its size in front so that freeing can count it back,
// and the length of its own mapping with its header page (0 for a block of
// the host's heap).
struct alignas(16) BlockHeader {
    uint64_t bytes;
    uint64_t mapped;
};

// The emulated PC's 32-bit address space: its extended memory can be no
// larger, whatever the limit it was booted with.
constexpr uint64_t ADDRESS_SPACE = 0xFFFFFFFFull;
constexpr uint64_t LARGE_PAGE = uint64_t{2} << 20;
constexpr uint64_t MAPPED_BLOCK = LARGE_PAGE;  // blocks from this size on get a mapping
constexpr uint64_t HEADER_PAGE = 4096;         // a mapped block's header sits at the end of it
// A host of 32-bit addresses cannot hold all of the emulated 4 GB - 1: a
// block whose mapping its own size type cannot state fails at once, as one
// past the limit does, and never wraps round to a small mapping.
constexpr uint64_t HOST_SPACE = std::numeric_limits<size_t>::max();

uint64_t bytes_in_use = 0;

bool site_fails(const char* site)
{
    if (!site) return false;
    const auto& sites = detail::machine().config.fail_sites;
    return std::find(sites.begin(), sites.end(), site) != sites.end();
}

uint64_t round_up(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// A mapping of `length` bytes (a multiple of LARGE_PAGE) starting on a large
// page, with one small page in front of it for the block's header, so that
// writing the header touches none of the block's large pages: the first of
// them is then committed ahead like the rest. One large page more is asked
// for and the ragged ends are given back. Returns the large pages' start.
void* map_large(uint64_t length)
{
    void* raw = mmap(nullptr, length + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + HEADER_PAGE + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    if (aligned - HEADER_PAGE > start) munmap(raw, aligned - HEADER_PAGE - start);
    const uintptr_t tail = aligned + length;
    const uintptr_t end = start + length + LARGE_PAGE;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    void* block = reinterpret_cast<void*>(aligned);
    // Only advice: without large pages the block still works with small ones.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

}  // namespace

namespace detail {
void reset_heap() { bytes_in_use = 0; }
}  // namespace detail

void* heap_alloc(uint64_t bytes, const char* site)
{
    if (site_fails(site) || bytes > ADDRESS_SPACE) return nullptr;
    const uint64_t limit = std::min(detail::machine().config.memory_limit, ADDRESS_SPACE);
    if (bytes > limit || bytes_in_use > limit - bytes) return nullptr;
    const uint64_t total = sizeof(BlockHeader) + bytes;
    const uint64_t large_pages = total >= MAPPED_BLOCK ? round_up(bytes, LARGE_PAGE) : 0;
    if (large_pages > HOST_SPACE - LARGE_PAGE) return nullptr;  // map_large asks for one large page more
    void* block = nullptr;
    if (large_pages) {
        block = map_large(large_pages);
    } else if (void* raw = std::malloc(total)) {
        block = static_cast<BlockHeader*>(raw) + 1;
    }
    if (!block) return nullptr;
    static_cast<BlockHeader*>(block)[-1] = BlockHeader{bytes, large_pages ? HEADER_PAGE + large_pages : 0};
    bytes_in_use += bytes;
    return block;
}

void heap_free(void* block)
{
    if (!block) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    // A block from before the last boot may outlive its count.
    bytes_in_use -= std::min(bytes_in_use, header->bytes);
    if (header->mapped) {
        detail::stop_commit(static_cast<const uint8_t*>(block));
        munmap(static_cast<uint8_t*>(block) - HEADER_PAGE, header->mapped);
    } else {
        std::free(header);
    }
}

void heap_commit_ahead(void* block, uint64_t bytes)
{
    if (!block) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (!header->mapped) return;  // a block of the host's heap is small
    detail::commit_ahead(static_cast<uint8_t*>(block), header->bytes, std::min(bytes, header->bytes));
}

uint64_t heap_in_use() { return bytes_in_use; }

}  // namespace pc

// The JPEG library's own memory is the program's memory too: on the PC its
// blocks come from the same C run-time heap. Its system-dependent allocators
// are replaced here so that they share the extended-memory limit; a request
// past it fails at once and the library reports "Insufficient memory"
// instead of the host's memory being used up. The library's own estimate of
// the memory available (JPEGMEM) is left as it is.
extern "C" {
void* jpeg_get_small(void*, size_t bytes) { return pc::heap_alloc(bytes, nullptr); }
void jpeg_free_small(void*, void* block, size_t) { pc::heap_free(block); }
// Its large blocks are every array it allocates, sample rows (alloc_sarray)
// as well as the whole-picture coefficient buffers, each cleared and filled
// from its front; they are committed ahead of the library alike.
void* jpeg_get_large(void*, size_t bytes)
{
    void* block = pc::heap_alloc(bytes, nullptr);
    pc::heap_commit_ahead(block, bytes);
    return block;
}
void jpeg_free_large(void*, void* block, size_t) { pc::heap_free(block); }
}
