// The log writer's file side: appends a batch of UTF-8 lines to the log file
// in the file's encoding. A new or empty regular file starts with the UTF-8
// mark; a file that begins with FF FE is continued in UTF-16LE; a device or
// pipe gets the lines as they are.
#pragma once
#include <string>
#include <vector>

namespace ivn::log_writer {

enum LogEncoding { EncodingUndecided = 0, EncodingUtf8 = 1, EncodingUtf16le = 2 };

struct LogFile {
  std::string path;        // empty: no log file
  bool plainFile = true;   // a regular file, or none yet, when the writer started
  int encoding = EncodingUndecided;
};

// What the writer knows of path when it starts.
LogFile describeLogFile(const std::string& path);

// Appends lines (each with its line end); returns how many were lost: all of
// them when the file cannot be opened, those not written when a write fails.
size_t appendLines(LogFile& file, const std::vector<std::string>& lines);

// The UTF-16LE bytes of a UTF-8 text, low byte first.
std::string toUtf16le(const std::string& utf8);

}  // namespace ivn::log_writer
