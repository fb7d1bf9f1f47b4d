// The system log: one message per call, UTF-8, at the informational level.
// Like the system log it stands in for, a call never waits for the logger:
// when the logger is missing or its queue is full the message is dropped.
#pragma once

namespace platform {

void SystemLog(const char* text);

// The logger's datagram socket ("/dev/log" unless changed, as tests do).
void SystemLogUseSocket(const char* path);

}  // namespace platform
