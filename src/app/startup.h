#pragma once
// The program's entry point, and the start-up entry points whose feature is not in this build
// yet (startup_seams.cpp); every other piece declares its own in its folder.

namespace sorvane::startup {

// Called at the exit event: installs a downloaded, verified update when no operation runs.
void install_kept_update();

}  // namespace sorvane::startup

namespace sorvane {
// The program's entry point.
int app_main(int argc, char** argv);
}  // namespace sorvane
