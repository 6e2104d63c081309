// The program's heap: the extended-memory limit, the 32-bit address space
// and the named allocations made to fail.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

void boot_heap(uint64_t limit, std::vector<std::string> fail_sites = {}, bool commit_ahead = true)
{
    pc::Config config;
    config.memory_limit = limit;
    config.fail_sites = std::move(fail_sites);
    config.commit_ahead = commit_ahead;
    pc::boot(config);
}

TEST(Heap, AllocationsStopAtTheMemoryLimit)
{
    boot_heap(1000);
    void* a = pc::heap_alloc(600, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pc::heap_alloc(401, nullptr), nullptr) << "600 + 401 passes 1000";
    void* b = pc::heap_alloc(400, "V-2");
    ASSERT_NE(b, nullptr) << "600 + 400 is exactly the limit";
    EXPECT_EQ(pc::heap_in_use(), 1000u);
    EXPECT_EQ(pc::heap_alloc(1, nullptr), nullptr);
    pc::heap_free(a);
    EXPECT_EQ(pc::heap_in_use(), 400u);
    void* c = pc::heap_alloc(600, nullptr);
    EXPECT_NE(c, nullptr);
    pc::heap_free(b);
    pc::heap_free(c);
    EXPECT_EQ(pc::heap_in_use(), 0u);
    pc::heap_free(nullptr);
}

TEST(Heap, NothingPastTheThirtyTwoBitAddressSpace)
{
    boot_heap(~0ull);
    EXPECT_EQ(pc::heap_alloc(0x100000000ull, nullptr), nullptr);
    EXPECT_EQ(pc::heap_alloc(65500ull * 65500ull * 3ull, "V-1"), nullptr) << "a 65500 x 65500 picture";
    EXPECT_EQ(pc::heap_in_use(), 0u);
}

// A limit above 4 GB - 1 still leaves no more than the address space in all:
// a picture store and its quarter-turn buffer of 3 GB each never both fit.
TEST(Heap, AllBlocksTogetherStayWithinTheAddressSpace)
{
    // A host of 32-bit addresses has no 3 GB in one piece to give (see
    // LargeBlocksAreWholeOrRefused for what it promises instead).
    if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit host cannot hold 3 GB in one block";
    boot_heap(uint64_t{8} << 30);
    void* store = pc::heap_alloc(uint64_t{3} << 30, "V-1");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(pc::heap_alloc(uint64_t{3} << 30, "rotate"), nullptr);
    const uint64_t room = 0xFFFFFFFFull - (uint64_t{3} << 30);
    EXPECT_EQ(pc::heap_alloc(room + 1, nullptr), nullptr);
    void* rest = pc::heap_alloc(room, nullptr);
    EXPECT_NE(rest, nullptr) << "up to 4 GB - 1 in all";
    pc::heap_free(rest);
    pc::heap_free(store);
    EXPECT_EQ(pc::heap_in_use(), 0u);
}

// Up to 4 GB - 1 may be asked for; a block is either refused, counting
// nothing (as on a 32-bit host, which cannot map so much), or usable to its
// last byte: never a smaller mapping than its size.
TEST(Heap, LargeBlocksAreWholeOrRefused)
{
    boot_heap(~0ull);
    const uint64_t sizes[] = {
        uint64_t{3} << 30,
        65535ull * 21845ull * 3ull,  // the largest picture store below 4 GB
        0xFFFFFFFFull - 16,          // its mapping rounds up past 4 GB
        0xFFFFFFFFull,
    };
    for (const uint64_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<volatile uint8_t*>(pc::heap_alloc(bytes, "V-1"));
        if (block == nullptr) {
            EXPECT_EQ(pc::heap_in_use(), 0u);
            continue;
        }
        EXPECT_EQ(pc::heap_in_use(), bytes);
        block[0] = 1;
        block[bytes - 1] = 2;
        EXPECT_EQ(block[0] + block[bytes - 1], 3);
        pc::heap_free(const_cast<uint8_t*>(block));
        EXPECT_EQ(pc::heap_in_use(), 0u);
    }
}

TEST(Heap, NamedSitesFailEveryTime)
{
    boot_heap(1 << 20, {"V-1", "Z-2"});
    struct Case {
        const char* site;
        bool fails;
    };
    const Case cases[] = {{"V-1", true},  {"Z-2", true},    {"V-2", false},
                          {"Z-1", false}, {nullptr, false}, {"V-1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site ? c.site : "(no name)");
        void* block = pc::heap_alloc(16, c.site);
        EXPECT_EQ(block == nullptr, c.fails);
        pc::heap_free(block);
    }
    EXPECT_EQ(pc::heap_in_use(), 0u);
}

TEST(Heap, BlocksAreUsable)
{
    boot_heap(1 << 20);
    auto* bytes = static_cast<unsigned char*>(pc::heap_alloc(4096, nullptr));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u);
    for (int i = 0; i < 4096; ++i) bytes[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(bytes[4095], 255);
    pc::heap_free(bytes);
}

constexpr uint64_t LARGE_PAGE = uint64_t{2} << 20;

// How many of the small pages of [from, from + bytes) are resident.
uint64_t resident_pages(const void* from, uint64_t bytes)
{
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(from) / page * page;
    const uint64_t span = reinterpret_cast<uintptr_t>(from) + bytes - first;
    std::vector<unsigned char> map((span + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), span, map.data()) != 0) return 0;
    uint64_t count = 0;
    for (const unsigned char bit : map) count += bit & 1;
    return count;
}

uint64_t pages_of(const void* from, uint64_t bytes)
{
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(from) / page * page;
    return (reinterpret_cast<uintptr_t>(from) + bytes - first + page - 1) / page;
}

// Waits up to ten seconds for every page of the range to be resident.
bool becomes_resident(const void* from, uint64_t bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (resident_pages(from, bytes) < pages_of(from, bytes)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Nothing writes the block: its pages come in from the commit alone, and
// read as the zeros of a fresh block. Only what was asked for comes in.
TEST(Heap, CommittedAheadTheBlockIsResidentAndZeroBeforeItsWriter)
{
    boot_heap(uint64_t{1} << 30);
    const uint64_t bytes = 24 * LARGE_PAGE + 100;
    const uint64_t asked = 3 * LARGE_PAGE / 2;
    auto* block = static_cast<unsigned char*>(pc::heap_alloc(bytes, "V-1"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(resident_pages(block, bytes), 0u) << "the block was touched before it was asked";

    pc::heap_commit_ahead(block, asked);
    ASSERT_TRUE(becomes_resident(block, asked));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(resident_pages(block + 4 * LARGE_PAGE, bytes - 4 * LARGE_PAGE), 0u) << "committed past what was asked";

    pc::heap_commit_ahead(block, bytes);
    ASSERT_TRUE(becomes_resident(block, bytes));
    uint64_t nonzero = 0;
    for (uint64_t i = 0; i < bytes; ++i) nonzero += block[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_EQ(pc::heap_in_use(), bytes);
    pc::heap_free(block);
    EXPECT_EQ(pc::heap_in_use(), 0u);
}

// A block freed while its pages are being committed is given back whole:
// whatever is mapped at its place afterwards is never touched by a step of
// the old block, and the next block commits as before.
TEST(Heap, ABlockFreedWhileCommittingIsFreedCleanly)
{
    boot_heap(uint64_t{1} << 30);
    const uint64_t bytes = 32 * LARGE_PAGE;
    const int waits_us[] = {0, 0, 50, 200, 1000, 3000};
    for (const int wait_us : waits_us) {
        SCOPED_TRACE(wait_us);
        auto* block = static_cast<unsigned char*>(pc::heap_alloc(bytes, "rotate"));
        ASSERT_NE(block, nullptr);
        pc::heap_commit_ahead(block, bytes);
        std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
        pc::heap_free(block);
        EXPECT_EQ(pc::heap_in_use(), 0u);

        // The same addresses, mapped again, stay untouched.
        void* again =
            mmap(block, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        ASSERT_EQ(again, static_cast<void*>(block));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(resident_pages(again, bytes), 0u) << "a step of the freed block touched what came after it";
        munmap(again, bytes);
    }
    auto* next = static_cast<unsigned char*>(pc::heap_alloc(bytes, nullptr));
    ASSERT_NE(next, nullptr);
    pc::heap_commit_ahead(next, bytes);
    EXPECT_TRUE(becomes_resident(next, bytes));
    next[bytes - 1] = 7;
    pc::heap_free(next);
    EXPECT_EQ(pc::heap_in_use(), 0u);
}

// Switched off, asking changes nothing: the block's pages come in only as
// its writer touches them, and it is freed as ever. Booted on again, the
// same kind of block is committed ahead once more.
TEST(Heap, CommittingAheadSwitchedOffLeavesTheBlockToItsWriter)
{
    const uint64_t bytes = 8 * LARGE_PAGE;
    boot_heap(uint64_t{1} << 30, {}, false);
    auto* block = static_cast<unsigned char*>(pc::heap_alloc(bytes, "V-1"));
    ASSERT_NE(block, nullptr);
    pc::heap_commit_ahead(block, bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(resident_pages(block, bytes), 0u) << "committed although switched off";
    block[LARGE_PAGE + 5] = 3;
    EXPECT_EQ(block[LARGE_PAGE + 5], 3);
    EXPECT_LT(resident_pages(block, bytes), pages_of(block, bytes));
    pc::heap_free(block);
    EXPECT_EQ(pc::heap_in_use(), 0u);

    boot_heap(uint64_t{1} << 30);
    auto* again = static_cast<unsigned char*>(pc::heap_alloc(bytes, "V-1"));
    ASSERT_NE(again, nullptr);
    pc::heap_commit_ahead(again, bytes);
    EXPECT_TRUE(becomes_resident(again, bytes));
    pc::heap_free(again);
}

// Only advice: no block, a small block, or a block that could not be had
// change nothing, and the limit still counts what was asked for.
TEST(Heap, CommittingAheadChangesNoAccount)
{
    boot_heap(1000, {"rotate"});
    pc::heap_commit_ahead(nullptr, 100);
    auto* small = static_cast<unsigned char*>(pc::heap_alloc(600, nullptr));
    ASSERT_NE(small, nullptr);
    pc::heap_commit_ahead(small, 600);
    small[599] = 1;
    EXPECT_EQ(pc::heap_in_use(), 600u);
    EXPECT_EQ(pc::heap_alloc(401, nullptr), nullptr);
    EXPECT_EQ(pc::heap_alloc(16, "rotate"), nullptr);
    pc::heap_free(small);
    EXPECT_EQ(pc::heap_in_use(), 0u);
}

}  // namespace
