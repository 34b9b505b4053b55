#pragma once
// Test builds only: a seam that lets a test act between the moment the walker reports a folder
// and the moment it opens it (to swap the folder for a link, say).
#include <functional>
#include <string>

namespace sorvane::scan {

#ifdef SORVANE_TEST_BUILD
// Called on the walking thread with the folder's path, before every folder is entered; an empty
// function removes the hook. Not thread-safe: set it while no walk runs.
void testing_set_folder_reported_hook(std::function<void(const std::string&)> hook);
#endif

}  // namespace sorvane::scan
