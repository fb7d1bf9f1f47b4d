// Shut and Draw: the launcher's last engine callback and its per-frame draw.
// Shut stops every worker and job within fixed deadlines and gives up on what
// is late; when anything was given up it logs what was still busy and ends
// the process itself with status 0, after a bounded log flush.
#pragma once
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "launcher/core/display_service.h"

namespace ivn {

// The clear colour, #0b0d12, shared with the sign-in page.
inline constexpr ClearColor LauncherClearColor{11, 13, 18, 255};

// Deadlines of Shut.
inline constexpr std::chrono::seconds WorkerStopDeadline{3};
inline constexpr std::chrono::seconds SettingsStopDeadline{30};
inline constexpr std::chrono::seconds CrashCloseDeadline{4};
inline constexpr int LogFlushDeadlineMs = 2000;

// What a Shut that gave up found still busy. It logs them and ends the
// process with status 0, as a clean end through the engine does.
inline constexpr int ShutBusyWorker = 1;         // a patcher worker or a job missed its deadline
inline constexpr int ShutBusyProgramStart = 2;   // a program start was still in progress
inline constexpr int ShutBusySettings = 4;       // a settings write was abandoned
inline constexpr int ShutBusyCrashReporter = 8;  // the crash reporter was still closing
inline constexpr int ShutBusyFeed = 16;          // a feed download was still being torn down

bool Draw();
void Shut();

// What Shut found still busy (the ShutBusy bits), without ending the process.
int shutDownParts();
// The busy bits as the log names them: "the crash reporter, a feed download".
std::string shutBusyText(int busy);

bool stopWorker(std::thread& thread, const std::atomic<bool>& running, std::chrono::steady_clock::time_point deadline,
                const char* name);

}  // namespace ivn
