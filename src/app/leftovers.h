#pragma once
// What earlier runs of the program, killed in the middle of a write, left behind.

namespace sorvane::app {

// Removes the temporary files that killed saves of the scan cache left in the application's
// local data folder (only names of ours, only files no live save holds). Start-up calls it
// before any command. Blocking, briefly: one listing of that folder.
void remove_leftovers_of_earlier_runs();

}  // namespace sorvane::app
