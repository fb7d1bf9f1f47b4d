// The system's request to quit, as a signal: SIGTERM, SIGINT or SIGHUP. The
// first one is only recorded, so the program can end in its own order; the
// handler then steps aside, so a second signal ends the process as usual.
#pragma once

namespace platform {

void WatchQuitSignals();   // idempotent
bool QuitSignalReceived();  // true once a watched signal has arrived
const char* QuitSignalName();  // "SIGTERM", "SIGINT" or "SIGHUP"; "" before one arrived

}  // namespace platform
