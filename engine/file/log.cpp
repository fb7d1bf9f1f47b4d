// The log: prefixes, hook, system log, then the file under the log lock.
// The file's encoding is detected on the first write after each name change
// and kept for the writes after it.
#include "engine/file/log.h"

#include <pthread.h>

#include "engine/base/number_text.h"
#include "engine/base/text.h"
#include "engine/file/file_text.h"
#include "engine/misc/date_time.h"
#include "engine/misc/lock.h"
#include "engine/misc/time.h"
#include "platform/system_log.h"

namespace OV {

void (*LogCallback)(const Str& line) = nullptr;

namespace {

constexpr int LogNameLength = 1024;  // units, with the terminator

// Constant-initialised, so logging works before and after the lock's life.
char16_t LogFileName[LogNameLength] = u"log.txt";
bool LogOpened = false;
uint8_t LogEncoding = TEXT_UTF8;
bool PrefixThread = false, PrefixDate = false, PrefixTime = false, PrefixCurTime = false;

RecursiveLock LogLock;
// Static initialisation runs on the thread that starts the program.
const pthread_t LogMainThread = pthread_self();

class LogLockHold {
 public:
  LogLockHold() : held_(LogLock.isInitialised()) {
    if (held_) LogLock.lock();
  }
  ~LogLockHold() {
    if (held_) LogLock.unlock();
  }

 private:
  bool held_;
};

void AppendDigits(Str& line, int value, int digits) {
  char buffer[256];
  line += IntToText(int32_t(value), buffer, digits);
}

void WriteFile(const Str& line) {
  LogLockHold hold;
  if (!LogFileName[0]) return;
  FileText text;
  if (!text.openAppend(Str(LogFileName), LogOpened ? int(LogEncoding) : int(TEXT_UTF8), nullptr, !LogOpened)) return;
  if (!LogOpened) {
    LogEncoding = text.encoding;
    LogOpened = true;
  }
  text.putText(line);
  text.file.close();
}

}  // namespace

void Log(const Str& text) {
  if (!text.is()) return;
  Str line;
  if (PrefixThread) {
    line += "ThreadID: ";
    line += pthread_equal(pthread_self(), LogMainThread) ? "Main      (0x" : "Secondary (0x";
    char buffer[256];
    line += HexToText(uint64_t(pthread_self()), buffer, 16);
    line += "), ";
  }
  if (PrefixDate || PrefixTime) {
    DateTime now = DateTime::fromLocalClock();
    if (PrefixDate && PrefixTime) {
      line += "DateTime (";
      line += now.toText(true);
    } else if (PrefixDate) {
      line += "Date (";
      AppendDigits(line, now.year, -1);
      line += '-';
      AppendDigits(line, now.month, 2);
      line += '-';
      AppendDigits(line, now.day, 2);
    } else {
      line += "Time (";
      AppendDigits(line, now.hour, 2);
      line += ':';
      AppendDigits(line, now.minute, 2);
      line += ':';
      AppendDigits(line, now.second, 2);
    }
    line += "), ";
  }
  if (PrefixCurTime) {
    char buffer[256];
    line += "CurTime (";
    line += RealToText(buffer, 9, 0, Time.currentTime());
    line += "), ";
  }
  line += text;

  if (LogCallback) LogCallback(line);
  platform::SystemLog(EncodeUTF8(line).text());
  WriteFile(line);
}

void LogLine(const Str& text) { Log(text + "\n"); }

void SetLogFile(const Str& name) {
  LogLockHold hold;
  CopyText(LogFileName, name.text(), LogNameLength);
  LogOpened = false;
}

Str LogName() {
  LogLockHold hold;
  return Str(LogFileName);
}

void LogOptions(bool thread_id, bool date, bool time, bool current_time) {
  PrefixThread = thread_id;
  PrefixDate = date;
  PrefixTime = time;
  PrefixCurTime = current_time;
}

void LogConsole(bool) {}

}  // namespace OV
