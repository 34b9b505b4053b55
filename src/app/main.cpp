/*
 * Hands the command line to app_main and returns its exit code.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return sorvane::app_main(argc, argv); }
