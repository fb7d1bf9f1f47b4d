// Map: atomic write | bounded append | open and seed | append | hook and close
#include "launcher/diagnostics/log_tail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/base/env.h"
#include "engine/file/log.h"

namespace ivn {
namespace {

// Must stay even, so that the seek in a UTF-16LE log lands between units.
constexpr long kSeedBytes = 32768;

std::atomic<LogTail*> installedTail{nullptr};
void (*previousHook)(const OV::Str&) = nullptr;

bool fileExists(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0;
}

// The stall switch names a file; while it exists, appends wait (a stalled disk).
// An append that waits says so with the file "<switch>.held".
const std::string& stallSwitch() {
  static const std::string value = [] {
    const char* v = OV::EnvGet("IVN_CRASH_TEST_STALL");
    return std::string(v ? v : "");
  }();
  return value;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | cp >> 18);
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// UTF-16LE bytes to UTF-8; a lone surrogate (such as half a pair cut off by
// the seek) becomes U+FFFD.
std::string decodeUtf16le(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) { return uint32_t(uint8_t(bytes[2 * i])) | uint32_t(uint8_t(bytes[2 * i + 1])) << 8; };
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
      continue;
    }
    appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

}  // namespace

// --- Atomic write ---

bool writeFileAtomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  FILE* file = std::fopen(tmp.c_str(), "wb");
  if (!file) return false;
  bool whole = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose comes first in the test so that the file is closed even after a short write. On failure
  // path keeps what it had, since only the rename touches it.
  if (std::fclose(file) != 0 || !whole) return false;
  std::error_code error;
  std::filesystem::rename(tmp, path, error);
  return !error;
}

// --- Bounded append ---

bool boundedAppendLine(std::string& text, size_t cap, const std::string& line) {
  size_t length = line.size();
  if (length > 0 && line[length - 1] == '\n') --length;
  // Half the cap less one leaves room for the newline and, after a trim, at least half the cap
  // free, so trims and the file rewrites they cause stay rare. cap must be at least 2, or this
  // wraps around.
  const size_t keep = cap / 2 - 1;
  size_t used = length < keep ? length : keep;
  size_t from = length - used;
  bool trimmed = false;
  if (text.size() + used + 1 > cap) {
    trimmed = true;
    size_t room = keep - used;
    if (text.size() > room) {
      // Keeps at most room bytes, starting after a newline so that no partial line stays. With cap
      // 16, 14 bytes of text and a 3-byte line, keep is 7 and room is 4; the search starts at 9,
      // and the result is at most 4 + 3 + 1 = 8 bytes.
      size_t cut = text.find('\n', text.size() - room - 1);
      if (cut == std::string::npos)
        text.clear();
      else
        text.erase(0, cut + 1);
    }
  }
  text.append(line, from, used);
  text += '\n';
  return trimmed;
}

// --- Open and seed ---

LogTail* openLogTail(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return nullptr;
  // Without a buffer each fwrite goes to the system at once, so no line is left in the process's
  // memory when it crashes.
  std::setvbuf(file, nullptr, _IONBF, 0);
  LogTail* tail = new LogTail;
  tail->path = path;
  tail->file = file;
  return tail;
}

void seedLogTail(LogTail& tail, const std::string& logPath) {
  struct stat info;
  if (stat(logPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  FILE* file = std::fopen(logPath.c_str(), "rb");
  if (!file) return;
  unsigned char mark[2] = {0, 0};
  bool utf16 = std::fread(mark, 1, 2, file) == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
  // A UTF-16LE file is cut at a unit boundary (the file's length is even after
  // the mark, so an even distance from the end stays aligned).
  bool seeked = std::fseek(file, -kSeedBytes, SEEK_END) == 0;
  // The seek fails when the log is shorter than kSeedBytes; it is then read whole from the start,
  // and its mark is removed below.
  if (!seeked) {
    std::clearerr(file);
    std::fseek(file, 0, SEEK_SET);
  }
  std::string bytes(size_t(kSeedBytes), '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);

  std::string text;
  if (utf16) {
    text = decodeUtf16le(seeked ? bytes : bytes.substr(bytes.size() >= 2 ? 2 : bytes.size()));
  } else {
    text = std::move(bytes);
    if (!seeked && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  }
  size_t at = 0;
  // A seek most likely lands inside a line, so everything up to the first newline is dropped; with
  // no newline nothing is seeded.
  if (seeked) {
    size_t first = text.find('\n');
    at = first == std::string::npos ? text.size() : first + 1;
  }
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    appendLogTail(tail, text.substr(at, end - at));
    at = end + 1;
  }
}

// --- Append ---

void appendLogTail(LogTail& tail, const std::string& line) {
  std::lock_guard<std::mutex> hold(tail.mutex);
  if (!tail.file) return;
  size_t before = tail.text.size();
  if (boundedAppendLine(tail.text, tail.cap, line)) {
    std::fclose(tail.file);
    writeFileAtomically(tail.path, tail.text);
    tail.file = std::fopen(tail.path.c_str(), "ab");
    if (tail.file) std::setvbuf(tail.file, nullptr, _IONBF, 0);
    return;
  }
  const std::string& stall = stallSwitch();
  if (!stall.empty() && fileExists(stall.c_str())) {
    if (FILE* held = std::fopen((stall + ".held").c_str(), "wb")) std::fclose(held);
    while (fileExists(stall.c_str())) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fwrite(tail.text.data() + before, 1, tail.text.size() - before, tail.file);
}

// --- Hook and close ---

void installLogTailHook(LogTail* tail) {
  installedTail.store(tail, std::memory_order_release);
  // When the hook is already there only the tail changes: saving it as previousHook would make
  // crashLogHook call itself without end.
  if (OV::LogCallback == crashLogHook) return;
  previousHook = OV::LogCallback;
  OV::LogCallback = crashLogHook;
}

void crashLogHook(const OV::Str& line) {
  if (LogTail* tail = installedTail.load(std::memory_order_acquire))
    appendLogTail(*tail, std::string(OV::EncodeUTF8(line).text()));
  if (previousHook) previousHook(line);
}

void closeLogTail() {
  // A hook set later may still chain to crashLogHook, so it is left alone; lines then pass on to
  // previousHook while the null file stops the append. The tail remains installed, so
  // installedLogTailPath still answers.
  if (OV::LogCallback == crashLogHook) OV::LogCallback = previousHook;
  LogTail* tail = installedTail.load(std::memory_order_acquire);
  if (!tail) return;
  std::lock_guard<std::mutex> hold(tail->mutex);
  if (tail->file) std::fclose(tail->file);
  tail->file = nullptr;
}

std::string installedLogTailPath() {
  LogTail* tail = installedTail.load(std::memory_order_acquire);
  return tail ? tail->path : std::string();
}

}  // namespace ivn
