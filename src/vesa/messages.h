// Messages held back while the graphics screen may be up.
//
// Nothing may be printed while the screen is in a graphics mode, so every
// message of the program's memory failures and of the JPEG library is copied
// here and printed at exit, after the text screen is back. It lives at the
// display layer's level because every layer above holds messages.
#pragma once

constexpr int MAX_HELD_MESSAGES = 128;

struct MessageQueue {
    char* messages[MAX_HELD_MESSAGES] = {};
    int count = 0;
};

extern MessageQueue message_queue;

// Copies `text` (which ends in its own line end) into the next slot.
void hold_message(const char* text);

// Exit handler: writes the held messages to stderr in arrival order, frees them.
void print_held_messages();
