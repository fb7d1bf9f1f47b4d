// Crash records (what the signal handler wrote) and the report events made
// from them, from a fatal engine exit and from a hung main thread, as the
// crash-report service's JSON.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "launcher/diagnostics/crash_modules.h"
#include "launcher/web/json.h"

namespace ivn {

struct CrashRecord {
  int signal = 0;
  int code = 0;
  bool hasAddress = false;  // a fault: address is where it happened
  uint64_t address = 0;
  int sender = 0;  // a sent signal: the process that sent it
  int thread = 0;
  int64_t time = 0;
  std::vector<uint64_t> frames;  // innermost first
};

// False for a record that is truncated ("end" missing) or garbled.
bool parseCrashRecord(const std::string& text, CrashRecord& out);

// What every event of this run carries.
struct EventContext {
  std::string release;
  std::string environment;
  std::string installId;
  std::map<std::string, std::string> tags;  // "app", "wire", the GPU tags
};

struct CrashEvent {
  std::string type;       // exception type
  std::string value;
  std::string mechanism;  // "signalhandler", "engine_exit", "app_hang"
  bool handled = false;
  std::string level = "fatal";
  int64_t time = 0;       // seconds since the epoch
  std::vector<uint64_t> frames;  // innermost first
  std::vector<ModuleInfo> modules;
  std::map<std::string, std::string> extra;
  std::map<std::string, int64_t> signalMeta;  // "number", "code" for a signal
};

CrashEvent eventFromRecord(const CrashRecord& record, const std::vector<ModuleInfo>& modules);
// The engine's fatal exit: the first line of message (at most 200 bytes) is
// the value, the whole text travels as extra.exit_message.
CrashEvent engineExitEvent(const std::string& message, const std::vector<uint64_t>& frames);

std::string eventJson(const EventContext& context, const CrashEvent& event, const std::string& eventId);

std::string newEventId();   // 32 lower-case hex digits
std::string newInstallId();  // 36-character UUID text

}  // namespace ivn
