#pragma once
// Test builds only: a seam that lets a test act between the moment the walker reports a folder
// and the moment it opens it (to swap the folder for a link, say); the number of threads that
// read folders ahead of the walker; and how often those threads and the walker were woken.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sorvane::scan {

#ifdef SORVANE_TEST_BUILD
// Called on the walking thread with the folder's path, before every folder is entered; an empty
// function removes the hook. Not thread-safe: set it while no walk runs.
void testing_set_folder_reported_hook(std::function<void(const std::string&)> hook);

// Read-ahead threads of the walks that start from now on, in place of the number the usable
// cores give (0: none, every folder read by the walker itself), and whether a thread about to
// wait spins first; nullopt restores what the cores give. Not thread-safe: set it while no walk
// runs.
void testing_set_read_ahead_readers(std::optional<unsigned> readers, bool spin = true);

// Counted over every walk of the process since it started.
struct ReadAheadWakeups {
  uint64_t readers = 0;       // a reader woken from its wait for work
  uint64_t idle_readers = 0;  // of those, with no folder it could take and no stop
  uint64_t walker = 0;        // the walker woken from its wait for a listing
  uint64_t walker_early = 0;  // of those, with the listing still being read
};
ReadAheadWakeups testing_read_ahead_wakeups();
#endif

}  // namespace sorvane::scan
