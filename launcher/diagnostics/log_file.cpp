/*
 * Turns batches of UTF-8 lines into bytes at the end of a log file and counts the lines that did
 * not get there. describeLogFile comes first and settles the absolute path and the kind of file;
 * appendLines then opens, writes and closes the file for each batch, keeping the chosen encoding
 * in the LogFile. Nothing here locks, so only one thread at a time may use a given LogFile.
 */
#include "launcher/diagnostics/log_file.h"

#include <cstdio>
#include <filesystem>

namespace ivn::log_writer {
namespace {

void putUnit(std::string& out, uint32_t unit) {
  out += char(unit & 0xFF);
  out += char(unit >> 8);
}

// Length of the UTF-8 sequence that starts with b, 0 when b cannot start one.
int sequenceLength(unsigned char b) {
  // C0 and C1 could only start overlong forms, and F5 and up would pass U+10FFFF, so none of them
  // starts a sequence.
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string toUtf16le(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = utf8[i];
    int n = sequenceLength(b);
    uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = n > 0 && i + size_t(n) <= utf8.size();
    for (int k = 1; ok && k < n; ++k) {
      unsigned char c = utf8[i + k];
      if ((c & 0xC0) != 0x80) ok = false;
      cp = cp << 6 | (c & 0x3F);
    }
    if (!ok) {  // a stray byte stands for itself rather than vanishing
      putUnit(out, 0xFFFD);
      ++i;
      continue;
    }
    i += size_t(n);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here: its top bits 0x3D give D83D and its low ten bits 0x200 give
      // DE00.
      cp -= 0x10000;
      putUnit(out, 0xD800 | (cp >> 10));
      putUnit(out, 0xDC00 | (cp & 0x3FF));
      continue;
    }
    putUnit(out, cp);
  }
  return out;
}

LogFile describeLogFile(const std::string& path) {
  LogFile file;
  if (path.empty()) return file;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  file.path = error ? path : absolute.string();
  std::filesystem::file_status status = std::filesystem::status(file.path, error);
  // A missing file counts as plain, because the first append creates it.
  file.plainFile = error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
  return file;
}

size_t appendLines(LogFile& file, const std::vector<std::string>& lines) {
  if (file.path.empty()) return 0;
  std::error_code error;
  bool needsMark = false;
  if (file.plainFile) {
    // Measured for each batch: a file deleted or emptied meanwhile gets the mark again and goes on
    // in UTF-8, even if it was UTF-16LE before.
    uintmax_t size = std::filesystem::file_size(file.path, error);
    needsMark = error || size == 0;
  }
  if (file.encoding == EncodingUndecided) {
    file.encoding = EncodingUtf8;
    if (!needsMark && file.plainFile) {
      if (FILE* in = std::fopen(file.path.c_str(), "rb")) {
        unsigned char head[3];
        size_t n = std::fread(head, 1, 3, in);
        std::fclose(in);
        if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE) file.encoding = EncodingUtf16le;
      }
    }
  }
  FILE* out = std::fopen(file.path.c_str(), "ab");
  if (!out) return lines.size();
  if (needsMark) {
    file.encoding = EncodingUtf8;
    std::fwrite("\xEF\xBB\xBF", 1, 3, out);
  }
  size_t written = 0;
  for (const std::string& line : lines) {
    std::string bytes = file.encoding == EncodingUtf16le ? toUtf16le(line) : std::string();
    const std::string& put = file.encoding == EncodingUtf16le ? bytes : line;
    // The first short write ends the batch: if the third of five lines fails, written is 2 and 3
    // are reported lost.
    if (std::fwrite(put.data(), 1, put.size(), out) != put.size()) break;
    ++written;
  }
  // A failed close may have lost any of the buffered lines: none is sure.
  if (std::fclose(out) != 0) return lines.size();
  return lines.size() - written;
}

}  // namespace ivn::log_writer
