#pragma once
// The program's entry point; every piece it starts declares its own entry point in its folder.

namespace sorvane {
// The program's entry point.
int app_main(int argc, char** argv);
}  // namespace sorvane
