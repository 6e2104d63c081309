// Messages held back while the graphics screen may be up, printed at exit
// once the text screen is back.
//
// The queue has a fixed number of slots. When all of them are in use a new
// message is dropped: the ones already held are the earliest and say most
// about what went wrong. A message whose copy cannot be made is dropped too,
// and its slot is reused by the next message.
#include "vesa/messages.h"

#include <cstdio>
#include <cstring>

#include "platform/pc.h"

MessageQueue message_queue;

void hold_message(const char* text) {
    if (message_queue.count >= MAX_HELD_MESSAGES) return;
    const size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(pc::heap_alloc(length, "message"));
    message_queue.messages[message_queue.count] = copy;
    if (copy == nullptr) return;
    std::memcpy(copy, text, length);
    ++message_queue.count;
}

// Exit handler: each text exactly as held, in arrival order, then released.
void print_held_messages() {
    for (int i = 0; i < message_queue.count; ++i) {
        std::fprintf(stderr, "%s", message_queue.messages[i]);
        pc::heap_free(message_queue.messages[i]);
        message_queue.messages[i] = nullptr;
    }
    message_queue.count = 0;
}
