// The window's blocks: small ones from the C library's heap, large ones (from
// 2 MB) a mapping of their own starting on a 2 MB page; each kept whole
// through a realloc that moves it across that line, calloc's blocks cleared.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/large_blocks.h"

namespace {

using namespace pc::window;

constexpr size_t LARGE = size_t{2} << 20;

uint8_t pattern(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }

void fill(void* block, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) static_cast<uint8_t*>(block)[i] = pattern(i);
}

// The first `bytes` of the block are still the pattern.
bool kept(const void* block, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        if (static_cast<const uint8_t*>(block)[i] != pattern(i)) return false;
    return true;
}

TEST(LargeBlocks, EveryKindAlignedWholeAndKeptThroughRealloc)
{
    // A 1920 x 1080 texture; the sizes about the line; a block of one byte.
    const size_t sizes[] = {1, 100, LARGE - 17, LARGE, LARGE + 1, 1920 * 1080 * 4, 3 * LARGE};
    for (const size_t from : sizes) {
        for (const size_t to : sizes) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to << " bytes");
            void* block = block_alloc(from);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
            if (from >= LARGE) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % LARGE, 0u);
            }
            fill(block, from);  // every byte is the block's (the sanitizer build checks the heap's)
            void* moved = block_realloc(block, to);
            ASSERT_NE(moved, nullptr);
            EXPECT_TRUE(kept(moved, std::min(from, to)));
            fill(moved, to);
            block_free(moved);
        }
    }
    block_free(nullptr);
    void* fresh = block_realloc(nullptr, LARGE);
    ASSERT_NE(fresh, nullptr);
    block_free(fresh);
}

TEST(LargeBlocks, CallocClearsAndRefusesASizeThatOverflows)
{
    const size_t counts[] = {1, 1000, LARGE / 4, 1920 * 1080};
    for (const size_t count : counts) {
        SCOPED_TRACE(count);
        void* block = block_calloc(count, 4);
        ASSERT_NE(block, nullptr);
        const std::vector<uint8_t> zeros(count * 4, 0);
        EXPECT_EQ(std::memcmp(block, zeros.data(), zeros.size()), 0);
        block_free(block);
    }
    EXPECT_EQ(block_calloc(SIZE_MAX / 2 + 1, 2), nullptr);
    EXPECT_EQ(block_alloc(SIZE_MAX - 8), nullptr);
}

}  // namespace
