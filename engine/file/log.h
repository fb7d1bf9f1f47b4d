// The engine log: each text goes to the host's hook, the system log and a
// text file ("log.txt" in the working directory unless the host names another
// or none), with optional thread, date, time and clock prefixes. The file is
// opened and closed for every text, so it is complete up to the last one even
// after an abrupt end; a new file is UTF-8 with a byte-order mark.
#pragma once
#include "engine/base/str.h"

namespace OV {

// Receives every finished line; may be called from several threads at once.
extern void (*LogCallback)(const Str& line);

void Log(const Str& text);      // exactly as given; an empty text does nothing
void LogLine(const Str& text);  // text and a line feed
void SetLogFile(const Str& name);  // empty: no file; cut to 1,023 units
Str LogName();
void LogOptions(bool thread_id, bool date, bool time, bool current_time);
void LogConsole(bool on);  // a mirroring console; this platform has none

}  // namespace OV
