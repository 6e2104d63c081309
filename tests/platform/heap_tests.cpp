// The program's heap: the extended-memory limit, the 32-bit address space
// and the named allocations made to fail.

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

void boot_heap(uint64_t limit, std::vector<std::string> fail_sites = {})
{
    pc::Config config;
    config.memory_limit = limit;
    config.fail_sites = std::move(fail_sites);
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

}  // namespace
