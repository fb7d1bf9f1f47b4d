/*
 * Passes the process arguments to ApplicationMain and returns its exit code.
 */
#include "engine/app/entry.h"

int main(int argc, char** argv) { return OV::ApplicationMain(argc, argv); }
