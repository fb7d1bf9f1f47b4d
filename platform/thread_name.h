// Names the calling thread as the system shows it (debuggers, /proc/self/task/*/comm).
#pragma once

namespace platform {

// The system keeps at most 15 bytes of a name; longer names are cut.
constexpr int ThreadNameMax = 15;
void SetCurrentThreadName(const char* name);

}  // namespace platform
