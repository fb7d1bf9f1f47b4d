// The crash log tail: a bounded copy of the newest log lines in a file of its
// own (log-tail.txt in the run's tail folder), which travels with every crash
// report. Each line handed to the hook is on disk before the hook returns.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>

#include "engine/base/str.h"

namespace ivn {

struct LogTail {
  std::mutex mutex;
  size_t cap = 262144;  // 256 KiB of kept text
  std::string text;     // the kept lines, each ended by "\n"
  std::string path;
  FILE* file = nullptr;  // unbuffered; null once closed
};

// A fresh, empty, unbuffered file at path; null when it cannot be opened.
// The record lives as long as the process.
LogTail* openLogTail(const std::string& path);
// Copies the end (32 KiB) of the log file at logPath, from a line start. A
// UTF-16LE log (FF FE at its start) is decoded to UTF-8.
void seedLogTail(LogTail& tail, const std::string& logPath);
void installLogTailHook(LogTail* tail);
void appendLogTail(LogTail& tail, const std::string& line);
// Appends line (one trailing "\n" dropped, cut to its last cap/2 - 1 bytes)
// and "\n" to text, first trimming old lines so that the text stays under
// cap; true when it had to trim.
bool boundedAppendLine(std::string& text, size_t cap, const std::string& line);
void crashLogHook(const OV::Str& line);
void closeLogTail();
// Writes path.tmp and renames it over path; false when any step fails.
bool writeFileAtomically(const std::string& path, const std::string& text);

// The installed tail's file path, for the crash handler; empty when none.
std::string installedLogTailPath();

}  // namespace ivn
