#pragma once
// Where the session objects live: the heap, unless a test hands out memory
// of its own to build a new session exactly where a closed one lived.

#include <cstddef>

namespace vhggpo {

struct SessionMemory {
    void* (*allocate)(std::size_t size);  // null when there is no room
    void (*release)(void* memory);
};

// Sessions started from now on take their memory from `memory` (null: the
// heap). Each session gives its memory back to where it came from.
void set_session_memory(const SessionMemory* memory);

}  // namespace vhggpo
