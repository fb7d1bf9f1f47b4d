// The system's request to quit, as a signal: SIGTERM, SIGINT or SIGHUP. The
// first one is only recorded, so the program can end in its own order; the
// handler then steps aside, so a second signal ends the process as usual.
// A program that has not asked QuitSignalReceived within a second of the
// signal (it waits somewhere in its start) is ended with status 0, a line on
// standard error saying so.
#pragma once

namespace platform {

inline constexpr unsigned kQuitAnswerSeconds = 1;

void WatchQuitSignals();   // idempotent
bool QuitSignalReceived();  // true once a watched signal has arrived; seeing it answers it
const char* QuitSignalName();  // "SIGTERM", "SIGINT" or "SIGHUP"; "" before one arrived

}  // namespace platform
