// The program's heap: host memory, bounded by the emulated PC's 32-bit
// address space and its extended-memory limit, with named allocations that
// can be made to fail for the tests of the program's failure paths.

#include <algorithm>
#include <cstdlib>

#include "platform/machine_state.h"

namespace pc {
namespace {

// Each block carries its size in front so that freeing can count it back.
struct alignas(16) BlockHeader {
    uint64_t bytes;
};

uint64_t bytes_in_use = 0;

bool site_fails(const char* site)
{
    if (!site) return false;
    const auto& sites = detail::machine().config.fail_sites;
    return std::find(sites.begin(), sites.end(), site) != sites.end();
}

}  // namespace

namespace detail {
void reset_heap() { bytes_in_use = 0; }
}  // namespace detail

void* heap_alloc(uint64_t bytes, const char* site)
{
    if (site_fails(site) || bytes > 0xFFFFFFFFull) return nullptr;
    const uint64_t limit = detail::machine().config.memory_limit;
    if (bytes > limit || bytes_in_use > limit - bytes) return nullptr;
    void* raw = std::malloc(sizeof(BlockHeader) + bytes);
    if (!raw) return nullptr;
    static_cast<BlockHeader*>(raw)->bytes = bytes;
    bytes_in_use += bytes;
    return static_cast<BlockHeader*>(raw) + 1;
}

void heap_free(void* block)
{
    if (!block) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    // A block from before the last boot may outlive its count.
    bytes_in_use -= std::min(bytes_in_use, header->bytes);
    std::free(header);
}

uint64_t heap_in_use() { return bytes_in_use; }

}  // namespace pc
