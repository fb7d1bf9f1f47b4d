// Map: record reader | events | JSON | ids
#include "launcher/diagnostics/crash_event.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>

#include "engine/base/str.h"

namespace ivn {
namespace {

constexpr size_t kMaxRecordFrames = 256;
constexpr size_t kExitValueBytes = 200;

// Takes a decimal number only if it fills the whole text: end shows where strtoll stopped, so
// "12x" is refused, and errno shows an overflow. Twenty characters are enough for the sign and 19
// digits of the smallest int64_t. out is set only on success.
bool parseNumber(const std::string& text, int64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno || end != text.c_str() + text.size()) return false;
  out = v;
  return true;
}

// Wants the 0x prefix and one to sixteen characters after it, as many as a 64-bit value needs;
// hence the sizes 3 and 18. As in parseNumber, the whole text must be used up.
bool parseHex(const std::string& text, uint64_t& out) {
  if (text.size() < 3 || text.size() > 18 || text.compare(0, 2, "0x") != 0) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str() + 2, &end, 16);
  if (errno || end != text.c_str() + text.size()) return false;
  out = v;
  return true;
}

struct SignalName {
  int number;
  const char* name;
};
constexpr SignalName kSignalNames[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"}};

std::string hexAddress(uint64_t v) {
  std::ostringstream out;
  out << "0x" << std::hex << v;
  return out.str();
}

std::string isoTime(int64_t seconds) {
  std::time_t t = std::time_t(seconds);
  // gmtime_r fills a caller's own struct; events are built on the watcher thread as well as the
  // main one, and gmtime's shared result could be overwritten between them.
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Each call of the device gives one byte, written as two digits, so 16 bytes make 32 characters.
std::string hexRandom(size_t bytes) {
  std::random_device device;
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    unsigned v = device() & 0xFF;
    out += "0123456789abcdef"[v >> 4];
    out += "0123456789abcdef"[v & 15];
  }
  return out;
}

// A cut that does not split a UTF-8 sequence.
std::string cutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut moves
  // back to the character's lead byte, which is then left out too. With a limit of 200 and a
  // three-byte character at 199 to 201, end goes from 200 to 199.
  size_t end = bytes;
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

// --- Record reader ---

bool parseCrashRecord(const std::string& text, CrashRecord& out) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "ivn-crash 1") return false;
  // Filled locally and moved to out only at the very end, so a refused text leaves the caller's
  // record as it was.
  CrashRecord record;
  bool hasSignal = false, ended = false;
  while (std::getline(in, line)) {
    if (line == "end") {
      ended = true;
      break;
    }
    size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    std::string key = line.substr(0, space), value = line.substr(space + 1);
    int64_t number = 0;
    uint64_t address = 0;
    if (key == "frame") {
      if (!parseHex(value, address)) return false;
      // Frames past the 256th must still be well formed but are not kept, so a very deep stack
      // shortens the list instead of losing the record.
      if (record.frames.size() < kMaxRecordFrames) record.frames.push_back(address);
    } else if (key == "address") {
      if (!parseHex(value, record.address)) return false;
      record.hasAddress = true;
    } else if (key == "signal" || key == "code" || key == "thread" || key == "time" || key == "sender") {
      if (!parseNumber(value, number)) return false;
      if (key == "signal") {
        record.signal = int(number);
        // A number outside 1 to 127 leaves this false, and the record is refused after the loop
        // even if everything else was read.
        hasSignal = number > 0 && number < 128;
      } else if (key == "code") {
        record.code = int(number);
      } else if (key == "thread") {
        record.thread = int(number);
      } else if (key == "sender") {
        record.sender = int(number);
      } else {
        record.time = number;
      }
    } else {
      // One unknown key refuses the whole record, so a key added to the writer needs a branch here
      // as well.
      return false;
    }
  }
  if (!ended || !hasSignal) return false;
  out = std::move(record);
  return true;
}

// --- Events ---

CrashEvent eventFromRecord(const CrashRecord& record, const std::vector<ModuleInfo>& modules) {
  CrashEvent event;
  // This is the fallback for a signal that is not in kSignalNames; a match below replaces it.
  // Signal 11 on Linux becomes "SIGSEGV", and the value then reads, for example, "Fatal signal
  // SIGSEGV at 0x10 (thread 42)".
  event.type = "signal " + std::to_string(record.signal);
  for (const SignalName& s : kSignalNames)
    if (s.number == record.signal) event.type = s.name;
  event.value = "Fatal signal " + event.type;
  // The fault address takes precedence over the sender, and a sender of 0 counts as none.
  if (record.hasAddress) event.value += " at " + hexAddress(record.address);
  else if (record.sender) event.value += " sent by pid " + std::to_string(record.sender);
  event.value += " (thread " + std::to_string(record.thread) + ")";
  event.mechanism = "signalhandler";
  event.time = record.time;
  event.frames = record.frames;
  event.modules = modules;
  event.signalMeta = {{"number", record.signal}, {"code", record.code}};
  return event;
}

CrashEvent engineExitEvent(const std::string& message, const std::vector<uint64_t>& frames) {
  CrashEvent event;
  std::string text = message.empty() ? "(no message)" : message;
  event.type = "EngineExit";
  // Without a line break find gives npos and substr takes the whole text. The cut at 200 bytes
  // applies to this title only; exit_message below keeps everything.
  event.value = cutUtf8(text.substr(0, text.find('\n')), kExitValueBytes);
  event.mechanism = "engine_exit";
  event.time = int64_t(std::time(nullptr));
  event.frames = frames;
  event.extra["exit_message"] = text;
  return event;
}

// --- JSON ---

namespace {

// Text from the OS (module paths, exit messages) need not be UTF-8. The
// OS-name decoding keeps each byte that is no part of a character as a lone
// U+DC80-U+DCFF; those are written as "\\xHH" so the event stays valid JSON
// and still shows which byte it was. A low surrogate after a high one is half
// of a character beyond U+FFFF and stays as it is.
std::string jsonText(const std::string& bytes) {
  const OV::Str units = OV::DecodeOSName(bytes.c_str());
  OV::Str shown;
  for (int i = 0; i < units.length(); ++i) {
    const char16_t u = units[i];
    // Without this test the second half of a real pair could be taken for a stray byte: U+1F480 is
    // D83D DC80, and its DC80 lies in the range handled below.
    const bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < units.length() && units[i + 1] >= 0xDC00 &&
                      units[i + 1] <= 0xDFFF;
    if (pair) {
      shown += u;
      shown += units[++i];
      continue;
    }
    if (u < 0xDC80 || u > 0xDCFF) {
      shown += u;
      continue;
    }
    static const char digits[] = "0123456789abcdef";
    // The unit's low byte is the original byte, so U+DCE9 is written as \xe9.
    for (char c : {'\\', 'x', digits[(u >> 4) & 15], digits[u & 15]}) shown += char16_t(c);
  }
  return jsonString(OV::EncodeUTF8(shown).text());
}

}  // namespace

// Writes the JSON by hand in one pass. Run-time strings go through jsonText, for the quoting and
// for bytes that are not UTF-8, while numbers and the handled flag are written bare. The signal
// meta, the module images and extra are left out when empty. A new string field must use jsonText
// too, or a quote in it would break the event.
std::string eventJson(const EventContext& context, const CrashEvent& event, const std::string& eventId) {
  std::ostringstream j;
  j << "{\"event_id\":" << jsonText(eventId) << ",\"timestamp\":" << jsonText(isoTime(event.time))
    << ",\"platform\":\"native\",\"level\":" << jsonText(event.level)
    << ",\"release\":" << jsonText(context.release) << ",\"environment\":" << jsonText(context.environment);
  j << ",\"tags\":{";
  bool first = true;
  for (const auto& [key, value] : context.tags) {
    j << (first ? "" : ",") << jsonText(key) << ':' << jsonText(value);
    first = false;
  }
  j << "},\"user\":{\"id\":" << jsonText(context.installId) << '}';
  j << ",\"exception\":{\"values\":[{\"type\":" << jsonText(event.type) << ",\"value\":" << jsonText(event.value)
    << ",\"mechanism\":{\"type\":" << jsonText(event.mechanism) << ",\"handled\":" << (event.handled ? "true" : "false");
  if (!event.signalMeta.empty()) {
    j << ",\"meta\":{\"signal\":{";
    first = true;
    for (const auto& [key, value] : event.signalMeta) {
      j << (first ? "" : ",") << jsonText(key) << ':' << value;
      first = false;
    }
    j << "}}";
  }
  // The event holds its frames innermost first, so the loop below counts down; with three frames
  // it writes 2, 1, 0, and index 0 gets no comma.
  j << "},\"stacktrace\":{\"frames\":[";
  // The service lists frames outermost first.
  for (size_t i = event.frames.size(); i-- > 0;)
    j << "{\"instruction_addr\":" << jsonText(hexAddress(event.frames[i])) << '}' << (i ? "," : "");
  j << "]}}]}";
  if (!event.modules.empty()) {
    j << ",\"debug_meta\":{\"images\":[";
    for (size_t i = 0; i < event.modules.size(); ++i) {
      const ModuleInfo& m = event.modules[i];
      j << (i ? "," : "") << "{\"type\":\"elf\",\"code_file\":" << jsonText(m.path)
        << ",\"image_addr\":" << jsonText(hexAddress(m.base)) << ",\"image_size\":" << m.size;
      if (!m.buildId.empty()) j << ",\"code_id\":" << jsonText(m.buildId);
      j << '}';
    }
    j << "]}";
  }
  if (!event.extra.empty()) {
    j << ",\"extra\":{";
    first = true;
    for (const auto& [key, value] : event.extra) {
      j << (first ? "" : ",") << jsonText(key) << ':' << jsonText(value);
      first = false;
    }
    j << '}';
  }
  j << '}';
  return j.str();
}

// --- Ids ---

std::string newEventId() {
  std::string id = hexRandom(16);
  // Digits 12 and 16 carry the version and variant of a random UUID: a fixed 4, and one of 8, 9, a
  // or b. Only the low two bits of the old character choose, so letters need no decoding: 'c' -
  // '0' is 51, 51 & 3 is 3, which picks b.
  id[12] = '4';
  id[16] = "89ab"[(id[16] - '0') & 3];
  return id;
}

std::string newInstallId() {
  std::string hex = newEventId();
  // Groups of 8, 4, 4, 4 and 12 digits with four dashes give 36 characters, the length
  // readInstallId checks when it reads the id back.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace ivn
