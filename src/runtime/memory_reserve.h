#pragma once
// Address space held back for the moment an allocation fails. What a failure needs in order to
// unwind and answer allocates too (freeing a JSON value with members allocates its work list,
// the failure's text is a string), and must not fail in turn: the allocator's new-handler gives
// the reserve back once, so the allocation that failed is tried again and what follows finds
// room.

namespace sorvane {

// Installs the new-handler and takes the reserve when it is not held; when the reserve cannot be
// had (memory is still short) it is taken at a later call. Cheap when held. Thread-safe.
void hold_memory_reserve();

}  // namespace sorvane
