// The system log: one message per call, UTF-8, at the informational level.
#pragma once

namespace platform {

void SystemLog(const char* text);

}  // namespace platform
