// The fatal exit and the error box.
//
// Map: UTF-8 output in stack chunks | error title | error box | call stack | exit
//
// Exit(const char16_t*) is the allocator's way out when the heap is gone, so the
// path from it to _exit allocates nothing: texts are encoded to UTF-8 in stack
// chunks and written with write(2).
#include "engine/base/exit.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/base/alloc.h"
#include "engine/base/env.h"
#include "engine/base/str.h"
#include "platform/message_box.h"

namespace OV {

ExitSettings ExitConfig;

namespace {

// --- UTF-8 output in stack chunks ---

// Room for one chunk plus the longest sequence of one character.
constexpr int ChunkBytes = 1024;
// A box text up to this size is encoded on the stack; longer ones take a heap block.
constexpr int64_t BoxStackBytes = 8192;

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Encodes the character at *text and advances past it; a surrogate pair is one
// character. A high surrogate without its low half is written as three bytes, so
// the encoder never reads past the terminator.
int EncodeChar(const char16_t*& text, char* out) {
  uint32_t u = *text++;
  if (u < 0x80) {
    out[0] = char(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = char(0xC0 | u >> 6);
    out[1] = char(0x80 | (u & 0x3F));
    return 2;
  }
  if (IsHigh(char16_t(u)) && IsLow(*text)) {
    uint32_t cp = ((u - 0xD800) << 10 | (uint32_t(*text++) - 0xDC00)) + 0x10000;
    out[0] = char(0xF0 | cp >> 18);
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
  }
  out[0] = char(0xE0 | u >> 12);
  out[1] = char(0x80 | ((u >> 6) & 0x3F));
  out[2] = char(0x80 | (u & 0x3F));
  return 3;
}

// Hands the UTF-8 form of text to sink(bytes, size) in chunks of at most ChunkBytes.
template <typename Sink> void ForEachUTF8Chunk(const char16_t* text, Sink&& sink) {
  char chunk[ChunkBytes];
  int used = 0;
  while (text && *text) {
    used += EncodeChar(text, chunk + used);
    if (used > ChunkBytes - 4) {
      sink(chunk, used);
      used = 0;
    }
  }
  if (used) sink(chunk, used);
}

void WriteAll(int fd, const char* data, int64_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size_t(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= n;
  }
}

void WriteLineToStderr(const char16_t* text) {
  std::fflush(stderr);  // whatever stdio still holds goes out before the report
  ForEachUTF8Chunk(text, [](const char* bytes, int size) { WriteAll(STDERR_FILENO, bytes, size); });
  WriteAll(STDERR_FILENO, "\n", 1);
}

// UTF-8 copy of text in buffer when it fits (with its terminator), else in a heap
// block that the caller frees. Returns the text.
char* ToUTF8(const char16_t* text, char* buffer, int64_t buffer_bytes, char*& heap) {
  int64_t size = 0;
  ForEachUTF8Chunk(text, [&](const char*, int n) { size += n; });
  char* dest = buffer;
  if (size + 1 > buffer_bytes) dest = heap = static_cast<char*>(Alloc(uint64_t(size + 1)));
  int64_t at = 0;
  ForEachUTF8Chunk(text, [&](const char* bytes, int n) {
    std::memcpy(dest + at, bytes, size_t(n));
    at += n;
  });
  dest[at] = 0;
  return dest;
}

// --- Error title ---

struct ErrorTitleEntry {
  uint8_t language;
  const char16_t* title;
};

// Sorted by language code; English (9) is the default and not listed.
constexpr ErrorTitleEntry ErrorTitles[] = {
    {4, u"错误"},      {5, u"Chyba"},   {7, u"Fehler"},  {10, u"Error"},       {12, u"Erreur"},
    {14, u"Hiba"},     {16, u"Errore"}, {17, u"エラー"}, {18, u"오류"},        {19, u"Fout"},
    {21, u"Błąd"},     {22, u"Erro"},   {25, u"Ошибка"}, {30, u"ข้อผิดพลาด"}, {31, u"Hata"},
    {33, u"Error"},    {34, u"Помилка"}, {42, u"Lỗi"},   {127, u"錯誤"},
};
static_assert(std::size(ErrorTitles) == 19);

constexpr bool TitlesSorted() {
  for (size_t i = 1; i < std::size(ErrorTitles); ++i)
    if (ErrorTitles[i - 1].language >= ErrorTitles[i].language) return false;
  return true;
}
static_assert(TitlesSorted(), "the title search needs the table sorted by language code");

// --- Exit ---

// Depth of Exit on this thread: an Exit from inside the exit callback or the alert
// must still end the process instead of recursing. While the callback runs, the
// outer message has not reached standard error yet; a nested Exit writes it first.
thread_local int ExitDepth = 0;
thread_local const char16_t* UnreportedMessage = nullptr;

void DebugTrap() { std::raise(SIGTRAP); }

}  // namespace

const char16_t* ErrorTitle() {
  uint8_t language = ExitConfig.language;
  if (language == 9) return u"Error";
  size_t lo = 0, hi = std::size(ErrorTitles);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (ErrorTitles[mid].language == language) return ErrorTitles[mid].title;
    if (ErrorTitles[mid].language < language)
      lo = mid + 1;
    else
      hi = mid;
  }
  return u"Error";
}

// --- Error box ---

void ErrorBox(const char16_t* text) {
  if (!text || !*text) return;
  if (ExitConfig.full_screen_window && ExitConfig.hide_application && ExitConfig.full_screen_window())
    ExitConfig.hide_application();
  const char16_t* title = ErrorTitle();
  WriteLineToStderr(text);
  if (ExitConfig.no_message_box || EnvGet("OV_NO_MSG_BOX")) return;

  char title_buffer[256];
  char text_buffer[BoxStackBytes];
  char* title_heap = nullptr;
  char* text_heap = nullptr;
  const char* title8 = ToUTF8(title, title_buffer, sizeof(title_buffer), title_heap);
  const char* text8 = ToUTF8(text, text_buffer, sizeof(text_buffer), text_heap);
  platform::ShowErrorMessageBox(title8, text8);
  Free(text_heap);
  Free(title_heap);
}

// --- Call stack ---

bool CallStack(Str& out) {
  out.clear();
  constexpr int MaxFrames = 64;
  void* frames[MaxFrames];
  int count = backtrace(frames, MaxFrames);
  char** symbols = count > 0 ? backtrace_symbols(frames, count) : nullptr;
  if (!symbols) return false;
  // Frame 0 is this function. A line reads "module(symbol+offset) [address]";
  // the symbol is demangled when possible.
  for (int i = 1; i < count; ++i) {
    const char* line = symbols[i];
    const char* open = std::strchr(line, '(');
    const char* plus = open ? std::strchr(open, '+') : nullptr;
    char* demangled = nullptr;
    if (open && plus && plus > open + 1) {
      char name[512];
      size_t len = size_t(plus - open - 1);
      if (len < sizeof(name)) {
        std::memcpy(name, open + 1, len);
        name[len] = 0;
        int status = 0;
        demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        if (status != 0) demangled = nullptr;
      }
    }
    if (!demangled) {
      out += line;
    } else {
      for (const char* p = line; p <= open; ++p) out += *p;
      out += demangled;
      out += plus;
      std::free(demangled);  // from __cxa_demangle's malloc
    }
    out += '\n';
  }
  std::free(symbols);  // from backtrace_symbols' malloc
  return true;
}

// --- Exit ---

void Exit(const char16_t* message) {
  if (!message) message = u"";
  if (ExitDepth == 0 && ExitConfig.refresh) ExitConfig.refresh();
  if (ExitDepth++ == 0) {
    UnreportedMessage = message;
    if (ExitConfig.callback) ExitConfig.callback(message);
    UnreportedMessage = nullptr;
    ErrorBox(message);
    if (ExitConfig.trap_on_exit) DebugTrap();
    _exit(255);
  }
  if (UnreportedMessage && *UnreportedMessage) WriteLineToStderr(UnreportedMessage);
  UnreportedMessage = nullptr;
  if (*message) WriteLineToStderr(message);
  _exit(255);
}

void Exit(const Str& message) {
  if (ExitDepth == 0 && ExitConfig.refresh) ExitConfig.refresh();
  if (ExitConfig.call_stack_on_exit && ExitDepth == 0) {
    Str stack;
    if (CallStack(stack)) {
      Str text(message);
      text.addLine();
      text += "Current Call Stack:\n";
      text += stack;
      Exit(text.text());
    }
  }
  Exit(message.text());
}

void ExitCheck(const char* text, const char* file, int line) {
  Str message(text);
  message += "\nFile: \"";
  message += file;
  message += "\"\nLine: ";
  message += int32_t(line);
  Exit(message);
}

}  // namespace OV
