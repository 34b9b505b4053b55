#pragma once
// Work handed to the GTK main loop from any thread.
#include <functional>

namespace sorvane::shell {

// Runs `job` on the main thread at the next turn of the main loop, never inside the caller even
// when the caller is the main thread. Jobs posted after the loop has ended do not run; an
// exception of a job ends that job only. Throws std::bad_alloc, with nothing posted, when there is
// no memory for the job. Thread-safe.
void post_to_main(std::function<void()> job);

}  // namespace sorvane::shell
