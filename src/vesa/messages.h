// Messages held back while the graphics screen may be up.
//
// Nothing may be printed while the screen is in a graphics mode, so every
// message of the program's memory failures and of the JPEG library is copied
// here and printed at exit, after the text screen is back. It lives at the
// display layer's level because every layer above holds messages.
#pragma once

#include <cstdint>

constexpr int MAX_HELD_MESSAGES = 128;

struct MessageQueue {
    char* messages[MAX_HELD_MESSAGES] = {};
    int count = 0;
};

extern MessageQueue message_queue;

// Copies `text` (which ends in its own line end) into the next slot.
void hold_message(const char* text);

// The longest text a kept message may have, its line end included.
constexpr int KEPT_MESSAGE_LENGTH = 202;
// How many messages can be kept without the heap.
constexpr int KEPT_MESSAGES = 2;

// As hold_message, for a message that must reach the console even when the
// heap has no room for its copy: the decoder's, which say why the picture
// looks as it does or why the program ended. Without room the text goes
// into one of KEPT_MESSAGES cells of the queue's own.
void hold_kept_message(const char* text);

// Holds "Insufficient memory (case SITE)\n" for one of the program's memory
// failures; `site` is also the allocation's name for fault injection.
void hold_memory_failure(const char* site);

// The site of the last memory failure held, or nullptr: a desktop start
// tells its user in plain words what it stopped.
extern const char* last_memory_failure;

// A heap block of `bytes` for the fault site `site`; when it cannot be had,
// the site's memory failure is held and nullptr returned.
void* allocate_or_hold(uint64_t bytes, const char* site);

// Exit handler: writes the held messages to stderr in arrival order, frees them.
void print_held_messages();

// Frees the held messages unprinted and empties the queue.
void drop_held_messages();
