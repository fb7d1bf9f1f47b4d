// The program's entry: arguments into the command line, then pre-create,
// create, the loop when create succeeded, and delete. The process's main()
// (engine/app/entry/main.cpp, library ov_entry) is only this call.
#pragma once

namespace OV {

// 0 after a normal end, 1 when create failed.
int ApplicationMain(int argc, const char* const* argv);

}  // namespace OV
