// The narrow interface between the program and the PC it runs on.
//
// The program (src/app, src/vesa, src/view, src/scale) calls only what is
// declared here: software interrupts with registers, the first megabyte at
// equal linear addresses, the keyboard, the command runner and the heap.
// A DOS build would supply these from the extender and the C run-time; this
// project supplies them from its emulated PC (the rest of src/platform).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/keys.h"

namespace pc {

// Registers of one software interrupt, as a 32-bit DOS extender passes them.
// `es_edi` is ES:EDI as a flat pointer into the program's own memory: under a
// flat-model extender ES:EDI is a near pointer, and DPMI 0300h reads the
// real-mode call structure from there.
struct Registers {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
    uint32_t esi = 0;
    uint32_t edi = 0;
    uint16_t es = 0;
    bool carry = false;
    void* es_edi = nullptr;
};

// INT 10h issued directly from protected mode (register-only video calls).
void int10(Registers& regs);

// INT 31h, the DPMI host: 0100h allocate and 0101h free a conventional-memory
// block, 0300h simulate a real-mode interrupt through the 50-byte call
// structure at `es_edi`.
void int31(Registers& regs);

// The first megabyte and the 64 KB above it, mapped at equal linear addresses.
constexpr uint32_t LOW_MEMORY_SIZE = 0x110000;
uint8_t* linear(uint32_t address);

// Keyboard: the key read waits and returns one code 0..255 without echo (an
// extended key gives 0, then its scan code; the names are in keys.h); the
// key-waiting test never consumes.
int key_read();
bool key_waiting();

// Runs one command line through the command interpreter and waits for it.
// The outcome is not reported.
void run_command(const char* line);

// The picture file, opened for reading and read as with the C run-time's
// unbuffered calls, except that a wait for data (a FIFO with no writer yet,
// a pipe with nothing written) ends when the user stops the program
// (SIGINT, SIGTERM, SIGHUP): then -1 comes back with `interrupted` set.
// Otherwise -1 is a failure (errno tells which); a read gives 0 at the end.
int open_file(const char* name, bool& interrupted);

// The picture's file name as the user gave it, for the window's title.
void name_picture(const char* name);
// A name as the console shows it on one line, for a message that names a
// file: printable characters as they are, a backslash as \\, every other
// byte (a control byte, an escape sequence's, a stray byte of another
// encoding) as \xNN, so that no byte of the name acts on the terminal.
std::string printable_name(const char* name);
// The same into `into` without taking memory (for a message made where
// nothing may fail), ended by a NUL and cut before a character that would
// not fit in `room`; returns its length.
size_t printable_name(const char* name, char* into, size_t room);

// The program's own words for the end of a start from the desktop: given
// the exit status, what the message window says in place of what was
// written, or empty to show that. Asked once, at exit, when something was
// written; nothing of it reaches the streams.
using DesktopWords = std::string (*)(int status);
void explain_to_desktop(DesktopWords words);
int64_t read_file(int handle, void* into, uint32_t bytes, bool& interrupted);

// A wait for the picture file's bytes that leaves room to hear the keyboard.
// `ready`: `handle` has bytes to read or has ended (a regular file always
// has); `stopped`: the user stopped the program; `keyboard`: 10 ms passed,
// or a key or a window close arrived, with nothing to read yet: the caller
// tests the keyboard and waits again.
enum class FileWait { ready, keyboard, stopped };
FileWait wait_for_file(int handle);
// True once the user has stopped the program: a stop that came just as a
// wait ended reaches the keyboard test as Esc, and this tells it apart.
bool interrupt_requested();

// The length in bytes of the file open on `handle` when it is a regular
// file, whose bytes are all at hand and never make a read wait; -1 for a
// stream (a pipe, a FIFO, a terminal, a device), whose length is not known
// until it ends.
int64_t regular_file_length(int handle);

// The program's heap. `site` names the allocation for fault injection
// ("J-1", "V-1", "V-2", "vload-4", "Z-1", "Z-2", "ZI-1", "rotate", "message");
// pass nullptr for an allocation without a name. Returns nullptr when the
// allocation cannot be had (the 32-bit address space, the extended-memory
// limit, an injected fault, or the host refusing); never touches the memory.
void* heap_alloc(uint64_t bytes, const char* site);
void heap_free(void* block);
// For a block that is written from its front: its first `bytes` bytes are
// made resident (reading as zeros, as ever) beside the program's own work,
// ahead of the writer. A writer may ask again for more as it goes. Only
// advice: nothing changes for a small block or on a host that cannot do it,
// and freeing the block at any time is safe.
void heap_commit_ahead(void* block, uint64_t bytes);

// Brings the PC up from the MORVANE_* environment (card, display, key script,
// snapshots, BIOS log, memory limits). A malformed card file or key script,
// a PC the host has no room for, a BIOS log that cannot be written or is a
// file the command line (argc, argv) names, or a window that cannot be
// opened, prints one message on stderr and ends the process with exit code
// 1. Must run before the program's own code.
void boot_from_environment(int argc, char** argv);

}  // namespace pc
