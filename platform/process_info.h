// What the system tells about processes and the processor: the process table,
// a process's executable, whether a process still exists, the processor count.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Ids of all processes in the system's table order; false when the table can't be read.
bool ListProcesses(std::vector<uint32_t>& pids);
// The executable path of a process (UTF-8); empty when it can't be read.
std::string ProcessExecutablePath(uint32_t pid);
// True while the process exists and has not ended (a finished but unreaped process has ended).
bool ProcessAlive(uint32_t pid);
// Configured processor count, at least 1.
int ProcessorCount();

}  // namespace platform
