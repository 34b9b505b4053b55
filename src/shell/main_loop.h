#pragma once
// Work handed to the GTK main loop from any thread.
#include <functional>

namespace sorvane::shell {

// Runs `job` on the main thread at the next turn of the main loop, never inside the caller even
// when the caller is the main thread. Jobs posted after the loop has ended do not run.
// Thread-safe.
void post_to_main(std::function<void()> job);

}  // namespace sorvane::shell
