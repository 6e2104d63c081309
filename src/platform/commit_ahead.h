// Committing a large block's pages ahead of its writer: worker threads of
// the emulated PC fault them in beside the program's own work, so that the
// kernel's clearing of fresh pages is not paid in the writer's faults.
// Internal to src/platform (the heap's large blocks use it).
#pragma once

#include <cstdint>

namespace pc::detail {

// Makes the first `wanted` bytes of the `length`-byte block at `start` (a
// mapping of its own, starting on a large page) resident from its front; a
// later call may ask for more. Only advice: nothing happens when the machine
// was booted with committing ahead off, or on a host that cannot do it.
void commit_ahead(uint8_t* start, uint64_t length, uint64_t wanted);

// Takes the block's steps not yet taken away and waits for those under way:
// afterwards no worker touches the block, which may then be unmapped.
void stop_commit(const uint8_t* start);

}  // namespace pc::detail
