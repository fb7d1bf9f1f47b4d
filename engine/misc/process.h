// Processes of the system, for the single-instance check: the process list,
// a process's executable, its window, and waiting for a process to end.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/mem_ptr.h"

namespace OV {

// What the process functions read from the application object; the
// application frame fills it.
struct ProcessSettings {
  void* (*app_window)() = nullptr;  // App's native window
};
extern ProcessSettings ProcessConfig;

void ProcList(MemPtr<uint32_t> pids);  // emptied on failure
Str ProcName(uint32_t pid);           // the executable path; empty when unreadable
void* ProcWindow(uint32_t pid);       // App's window for this process, else null
// Waits for the process to end, without limit when ms < 0; true when it ended
// in time. Works for any process, not only children of this one.
bool ProcWait(uint32_t pid, int ms);

}  // namespace OV
