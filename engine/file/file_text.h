// FileText: text written to and read from a File in one of four encodings,
// with the byte-order mark that names the encoding at the start of a file,
// indentation by depth and unit-by-unit UTF-8 conversion of UTF-16 strings.
// Lines end with a single line feed.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/file.h"

namespace OV {

class ReadWriteLock;
struct DateTime;

enum TEXT_ENCODING : uint8_t {
  TEXT_ANSI = 0,         // no mark; one byte per unit (its low byte)
  TEXT_UTF16 = 1,        // FF FE; two bytes per unit, little-endian
  TEXT_UTF8 = 2,         // EF BB BF
  TEXT_UTF8_NO_BOM = 3,  // as TEXT_UTF8 without the mark
};

class FileText {
 public:
  int32_t depth = 0;
  uint8_t indent_mode = 1;  // 0 none, 1 a tab per level, other values three spaces per level
  uint8_t encoding = TEXT_ANSI;
  uint16_t pending_read = 0;   // a low surrogate getChar returns next
  uint16_t pending_write = 0;  // a high surrogate waiting for its low half
  File file;

  bool openWrite(const Str& name, int encoding, Cipher* cipher = nullptr);
  bool openAppend(const Str& name, int encoding, Cipher* cipher = nullptr, bool detect = true);
  bool openWriteMem(int encoding, Cipher* cipher = nullptr);
  bool openMem(const void* data, int size, int default_encoding = TEXT_ANSI, Cipher* cipher = nullptr);
  FileText& close();

  FileText& indent();
  FileText& putChar(char c);
  FileText& putChar(char16_t u);
  FileText& putText(const Str& text);
  FileText& putLine(const Str& text);

  char16_t getChar();
  FileText& getLine(Str8& line);
  bool end() const { return file.end() && !pending_read; }

  bool copyToFile(const Str& name, const DateTime* modify_time = nullptr, Cipher* cipher = nullptr,
                  const Str& temp_suffix = EmptyStr, ReadWriteLock* lock = nullptr);

 private:
  void resetState();
  void putMark();
  bool utf8() const { return encoding == TEXT_UTF8 || encoding == TEXT_UTF8_NO_BOM; }
};

}  // namespace OV
