// Messages held back while the graphics screen may be up, printed at exit
// once the text screen is back.
//
// The queue has a fixed number of slots. When all of them are in use a new
// message is dropped: the ones already held are the earliest and say most
// about what went wrong. A message whose copy cannot be made is dropped too,
// and its slot is reused by the next message, except for the messages that
// report a memory failure: when memory runs short the heap has no room for
// their copies either, so each slot keeps a small cell of its own for one.
// The decoder's messages come while it may hold nearly all of the memory,
// and the first of them is the one that tells the user most: a few cells of
// full length are kept for them.
#include "vesa/messages.h"

#include <cstdio>
#include <cstring>

#include "platform/pc.h"

MessageQueue message_queue;

namespace {

// Every memory-failure text begins so, the program's "(case V-1)" kind and
// the library's own alike; the longest is "Insufficient memory (case
// vload-4)\n".
constexpr char MEMORY_FAILURE[] = "Insufficient memory";
constexpr size_t RESERVE_CELL = 48;

char reserve[MAX_HELD_MESSAGES][RESERVE_CELL];
char kept[KEPT_MESSAGES][KEPT_MESSAGE_LENGTH];

// Whether a copy is in one of the queue's own cells (a reserve or a kept
// one), not on the heap. A copy there is always the start of a cell.
// Compared cell by cell: a pointer past one cell's end is no pointer into
// the next.
bool in_own_cell(const char* copy) {
    for (const char* cell : reserve)
        if (copy == cell) return true;
    for (const char* cell : kept)
        if (copy == cell) return true;
    return false;
}

// The slot's own cell, for a memory-failure text that fits; else nullptr.
char* reserve_copy(const char* text, size_t length) {
    if (length > RESERVE_CELL || std::strncmp(text, MEMORY_FAILURE, sizeof MEMORY_FAILURE - 1) != 0) return nullptr;
    return reserve[message_queue.count];
}

// A kept cell that no held message is in, for a text cut to fit it; else
// nullptr. Read off the queue itself, so that a queue emptied frees them all.
char* kept_copy(size_t& length) {
    for (char* cell : kept) {
        bool in_use = false;
        for (int i = 0; i < message_queue.count; ++i) in_use = in_use || message_queue.messages[i] == cell;
        if (in_use) continue;
        if (length > KEPT_MESSAGE_LENGTH) length = KEPT_MESSAGE_LENGTH;
        return cell;
    }
    return nullptr;
}

// Into the next slot: a heap copy, else a cell of its own when `keep` allows.
void hold(const char* text, bool keep) {
    if (message_queue.count >= MAX_HELD_MESSAGES) return;
    size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(pc::heap_alloc(length, "message"));
    if (copy == nullptr) copy = reserve_copy(text, length);
    if (copy == nullptr && keep) copy = kept_copy(length);
    message_queue.messages[message_queue.count] = copy;
    if (copy == nullptr) return;
    std::memcpy(copy, text, length);
    // A text cut to its cell still ends in its line end.
    if (text[length - 1] != '\0') {
        copy[length - 2] = '\n';
        copy[length - 1] = '\0';
    }
    ++message_queue.count;
}

}  // namespace

void hold_message(const char* text) { hold(text, false); }

const char* last_memory_failure = nullptr;

void hold_memory_failure(const char* site) {
    last_memory_failure = site;
    char text[RESERVE_CELL];
    std::snprintf(text, sizeof text, "Insufficient memory (case %s)\n", site);
    hold_message(text);
}

void* allocate_or_hold(uint64_t bytes, const char* site) {
    void* block = pc::heap_alloc(bytes, site);
    if (block == nullptr) hold_memory_failure(site);
    return block;
}

void hold_kept_message(const char* text) { hold(text, true); }

// Exit handler: each text exactly as held, in arrival order, then released.
void print_held_messages() {
    for (int i = 0; i < message_queue.count; ++i) std::fprintf(stderr, "%s", message_queue.messages[i]);
    drop_held_messages();
}

void drop_held_messages() {
    for (int i = 0; i < message_queue.count; ++i) {
        if (!in_own_cell(message_queue.messages[i])) pc::heap_free(message_queue.messages[i]);
        message_queue.messages[i] = nullptr;
    }
    message_queue.count = 0;
}
