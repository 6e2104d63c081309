// Held-back messages: kept in order, printed exactly, bounded.
#include <gtest/gtest.h>

#include <string>

#include "support/vesa_machine.h"
#include "vesa/messages.h"

using namespace vesa_test;

namespace {

std::string printed() {
    testing::internal::CaptureStderr();
    print_held_messages();
    return testing::internal::GetCapturedStderr();
}

TEST(HeldMessages, PrintExactlyAsHeldInArrivalOrder) {
    boot_with({});
    hold_message("Insufficient memory (case V-1)\n");
    hold_message("Premature end of JPEG file\n");
    hold_message("two\nlines\n");
    EXPECT_EQ(3, message_queue.count);
    EXPECT_EQ("Insufficient memory (case V-1)\nPremature end of JPEG file\ntwo\nlines\n", printed());
    EXPECT_EQ(0, message_queue.count);
    EXPECT_EQ("", printed()) << "printed messages are gone";
}

TEST(HeldMessages, KeepCopiesNotTheCallersText) {
    boot_with({});
    char text[] = "first\n";
    hold_message(text);
    text[0] = 'X';
    EXPECT_EQ("first\n", printed());
}

TEST(HeldMessages, AFullQueueDropsNewMessages) {
    boot_with({});
    std::string expected;
    for (int i = 0; i < MAX_HELD_MESSAGES + 5; ++i) {
        const std::string text = "message " + std::to_string(i) + "\n";
        hold_message(text.c_str());
        if (i < MAX_HELD_MESSAGES) expected += text;
    }
    EXPECT_EQ(MAX_HELD_MESSAGES, message_queue.count);
    EXPECT_EQ(expected, printed());
}

TEST(HeldMessages, AMessageWithoutRoomForItsCopyIsDropped) {
    boot_with({}, [](pc::Config& c) { c.fail_sites = {"message"}; });
    hold_message("lost\n");
    hold_message("lost too\n");
    EXPECT_EQ(0, message_queue.count);
    EXPECT_EQ("", printed());
}

// When memory runs out, the heap has no room for the message that says so:
// those messages are kept all the same, the others still dropped.
TEST(HeldMessages, MemoryFailuresAreKeptWithoutHeap) {
    boot_with({}, [](pc::Config& c) { c.memory_limit = 0; });
    hold_message("Insufficient memory (case vload-4)\n");
    hold_message("Premature end of JPEG file\n");
    hold_message("Insufficient memory (case 4)\n");
    std::string expected = "Insufficient memory (case vload-4)\nInsufficient memory (case 4)\n";
    for (int i = 2; i < MAX_HELD_MESSAGES + 3; ++i) {
        hold_message("Insufficient memory (case Z-1)\n");
        if (i < MAX_HELD_MESSAGES) expected += "Insufficient memory (case Z-1)\n";
    }
    EXPECT_EQ(MAX_HELD_MESSAGES, message_queue.count);
    EXPECT_EQ(expected, printed());
    hold_message("Insufficient memory (case V-1)\n");
    EXPECT_EQ("Insufficient memory (case V-1)\n", printed()) << "the cells are free again";
}

}  // namespace

// The decoder's messages are kept without heap in cells of their own, as
// many as there are cells; others are still dropped, and a text longer than
// a cell keeps its line end.
TEST(HeldMessages, KeptMessagesSurviveWithoutHeap) {
    boot_with({}, [](pc::Config& c) { c.fail_sites = {"message"}; });
    const std::string long_text = std::string(KEPT_MESSAGE_LENGTH + 20, 'w') + "\n";
    hold_message("dropped\n");
    hold_kept_message("Premature end of JPEG file\n");
    hold_message("Insufficient memory (case Z-1)\n");
    hold_kept_message(long_text.c_str());
    for (int i = 0; i < 3; ++i) hold_kept_message("one too many\n");
    static_assert(KEPT_MESSAGES == 2, "the first two kept texts are the ones printed");
    const std::string expected = "Premature end of JPEG file\nInsufficient memory (case Z-1)\n" +
                                 std::string(KEPT_MESSAGE_LENGTH - 2, 'w') + "\n";
    EXPECT_EQ(expected, printed());
    hold_kept_message("Corrupt JPEG data: bad Huffman code\n");
    EXPECT_EQ("Corrupt JPEG data: bad Huffman code\n", printed()) << "the cells are free again";
}
